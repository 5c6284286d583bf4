/*
 * Joins constant pieces into the two statements that the scenes put in Label1. The pieces hold no
 * line breaks; these are added only when the strings are joined, so the layout can be changed
 * there without touching the wording. Each call builds a new string.
 */
#include "card/statements.h"

namespace kesto {
namespace {

// English: eleven pieces, eight lines (three lines are two pieces long).
constexpr const char* kEn1 = "A Happy New Year to you!";
// The space at the end is the word gap, since an a piece and its b piece are joined with nothing
// between them.
constexpr const char* kEn2a = "This card is a small program of mine: ";
constexpr const char* kEn2b =
    "the pictures, the tunes and the code were all made by hand over the holidays.";
constexpr const char* kEn3 =
    "Last year went by faster than any year before it, and I suspect this one will too.";
constexpr const char* kEn4a = "So let me say it while there is still time: thank you ";
constexpr const char* kEn4b =
    "for your kindness, your letters and your patience with my slow replies.";
constexpr const char* kEn5 = "May the new year bring you good health and good friends.";
constexpr const char* kEn6a = "May your plans come true, and may the ones that do not ";
constexpr const char* kEn6b = "turn into better ones.";
constexpr const char* kEn7 = "Turn the sound up a little, sit back and enjoy the show.";
constexpr const char* kEn8 = "With warm wishes for 2002,   N-VALTE";

// Japanese: eight pieces, five paragraphs.
constexpr const char* kJa1 = "あけましておめでとうございます。";
constexpr const char* kJa2a = "このカードは、絵も曲もプログラムも、";
constexpr const char* kJa2b = "年末の休みを使って一から手作りしたものです。";
constexpr const char* kJa3a = "去年はあっという間に過ぎてしまいました。今年もきっと速いでしょう。";
constexpr const char* kJa3b = "だから今のうちに言っておきます。いつもありがとう。";
constexpr const char* kJa4 =
    "新しい一年が、健康と、よい友達と、よい音楽に恵まれた年になりますように。";
constexpr const char* kJa5a = "音を少し大きくして、最後までゆっくりお楽しみください。";
// Follows kJa5a without a break, so the full-width spaces are what set the signature apart.
constexpr const char* kJa5b = "　　　２００２年　元旦　N-VALTE";

}  // namespace

std::string EnglishStatement() {
  // The first piece is made a std::string because two character pointers cannot be added with +.
  return std::string(kEn1) + "\n" + kEn2a + kEn2b + "\n" + kEn3 + "\n" + kEn4a + kEn4b + "\n" +
         kEn5 + "\n" + kEn6a + kEn6b + "\n" + kEn7 + "\n" + kEn8;
}

std::string JapaneseStatement() {
  return std::string(kJa1) + "\n\n" + kJa2a + kJa2b + "\n\n" + kJa3a + kJa3b + "\n\n" + kJa4 +
         "\n\n" + kJa5a + kJa5b;
}

}  // namespace kesto
