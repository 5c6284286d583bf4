// The two statements the card shows after its logo: the author's note in English (eight lines)
// and in Japanese (five paragraphs).
#pragma once

#include <string>

namespace kesto {

// Eight lines joined by line breaks, no break after the last.
std::string EnglishStatement();
// Five paragraphs separated by an empty line.
std::string JapaneseStatement();

}  // namespace kesto
