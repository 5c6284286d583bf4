#include "platform/graphics/text_layout.h"

#include <string_view>

#include "platform/graphics/canvas.h"
#include "platform/graphics/vertical_orientation.h"

namespace kvgraphics {

namespace {

struct MarkedText {
  std::u32string text;
  int accelerator = -1;  // index of the underlined character
};

// "&x" underlines x, "&&" is one "&", a lone trailing "&" vanishes.
MarkedText StripPrefixes(std::u32string_view text, bool prefixes) {
  MarkedText out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (prefixes && text[i] == U'&') {
      if (i + 1 >= text.size()) break;
      ++i;
      if (text[i] != U'&') out.accelerator = static_cast<int>(out.text.size());
    }
    out.text.push_back(text[i]);
  }
  return out;
}

// Text between hard breaks: CR LF, LF or CR. A single-line layout ignores them.
std::vector<std::pair<std::size_t, std::size_t>> HardLines(const std::u32string& t, bool single) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (single || (t[i] != U'\r' && t[i] != U'\n')) continue;
    lines.emplace_back(start, i);
    if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(start, t.size());
  return lines;
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }
// Japanese text may break between any two of its characters.
bool BreaksAround(char32_t c) { return c >= 0x2E80 && IsUprightInColumn(c) && c != U'\u3000'; }

// Japanese line-breaking rules (kinsoku): closing marks, small kana, iteration marks and
// ellipses never begin a line; opening brackets never end one.
bool MayNotBeginLine(char32_t c) {
  static constexpr std::u32string_view kMarks =
      U"、。，．）」』】〕〉》’”・：；？！ー"
      U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々ゝゞヽヾ…‥";
  return kMarks.find(c) != std::u32string_view::npos;
}
bool MayNotEndLine(char32_t c) {
  static constexpr std::u32string_view kMarks = U"（「『【〔〈《‘“";
  return kMarks.find(c) != std::u32string_view::npos;
}

class LineBuilder {
 public:
  LineBuilder(const MarkedText& marked, UINT format, int tabWidth, const TextMeasure& measure)
      : marked_(marked), format_(format), tabWidth_(tabWidth), measure_(measure) {}

  // The pieces and width of characters [begin, end): tabs start new pieces.
  TextLine Build(std::size_t begin, std::size_t end) const {
    TextLine line;
    TextPiece piece;
    std::size_t pieceStart = begin;
    int offset = 0;
    auto finish = [&](std::size_t stop) {
      piece.offset = offset;
      piece.text = marked_.text.substr(pieceStart, stop - pieceStart);
      std::u32string drawn;
      for (char32_t c : piece.text)
        if (c >= 0x20) drawn.push_back(c);
      const int acc = marked_.accelerator - static_cast<int>(pieceStart);
      piece.underline = acc >= 0 && acc < static_cast<int>(piece.text.size()) ? acc : -1;
      if (piece.underline >= 0) {
        int dropped = 0;
        for (int i = 0; i < piece.underline; ++i) dropped += piece.text[i] < 0x20;
        piece.underline -= dropped;
      }
      piece.text = drawn;
      offset += measure_(piece.text);
      if (!piece.text.empty()) line.pieces.push_back(piece);
    };
    for (std::size_t i = begin; i < end; ++i) {
      if (marked_.text[i] != U'\t') continue;
      finish(i);
      if (format_ & DT_EXPANDTABS) offset = (offset / tabWidth_ + 1) * tabWidth_;
      pieceStart = i + 1;
    }
    finish(end);
    line.width = offset;
    return line;
  }

  // Wraps [begin, end) into lines no wider than `width` where breaks allow.
  std::vector<std::pair<std::size_t, std::size_t>> Wrap(std::size_t begin, std::size_t end,
                                                        int width) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::u32string& t = marked_.text;
    std::size_t lineStart = begin;
    // A line may end at `at` unless that would begin the next with a mark that must follow
    // its neighbour, or end this one on an opening bracket.
    auto allowed = [&](std::size_t at) {
      return at >= end || (!MayNotBeginLine(t[at]) && !MayNotEndLine(t[at - 1]));
    };
    while (lineStart < end) {
      std::size_t lastBreak = lineStart;    // end of the longest fitting line so far
      std::size_t lastAllowed = lineStart;  // ... of those that the rules allow
      std::size_t i = lineStart;
      while (i < end) {
        // The next unit: a run of spaces, one Japanese character, or a word.
        std::size_t j = i + 1;
        if (IsSpace(t[i])) {
          while (j < end && IsSpace(t[j])) ++j;
        } else if (!BreaksAround(t[i])) {
          while (j < end && !IsSpace(t[j]) && !BreaksAround(t[j])) ++j;
        }
        std::size_t visibleEnd = j;
        while (visibleEnd > lineStart && IsSpace(t[visibleEnd - 1])) --visibleEnd;
        if (Build(lineStart, visibleEnd).width > width) break;
        lastBreak = j;
        if (allowed(j)) lastAllowed = j;
        i = j;
      }
      if (i >= end) lastBreak = end;
      // Where the rules forbid the break, the characters it would split go down together
      // (oidashi); a line made only of such characters breaks where it must.
      else if (lastAllowed > lineStart) lastBreak = lastAllowed;
      if (lastBreak == lineStart) {
        // A word longer than the line: break it between characters.
        std::size_t k = lineStart + 1;
        while (k < end && Build(lineStart, k + 1).width <= width) ++k;
        lastBreak = k;
      }
      std::size_t visibleEnd = lastBreak;
      while (visibleEnd > lineStart && IsSpace(t[visibleEnd - 1])) --visibleEnd;
      out.emplace_back(lineStart, visibleEnd);
      lineStart = lastBreak;
      while (lineStart < end && IsSpace(t[lineStart])) ++lineStart;
    }
    if (out.empty()) out.emplace_back(begin, begin);
    return out;
  }

 private:
  const MarkedText& marked_;
  UINT format_;
  int tabWidth_;
  const TextMeasure& measure_;
};

}  // namespace

TTextLayout LayoutText(std::u32string_view text, const TRect& rect, UINT format, int lineHeight,
                       int tabWidth, const TextMeasure& measure) {
  const bool single = format & DT_SINGLELINE;
  const MarkedText marked = StripPrefixes(text, !(format & DT_NOPREFIX));
  const LineBuilder builder(marked, format, tabWidth > 0 ? tabWidth : 8, measure);

  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (auto [b, e] : HardLines(marked.text, single)) {
    if ((format & DT_WORDBREAK) && !single) {
      for (auto span : builder.Wrap(b, e, rect.Width())) spans.push_back(span);
    } else {
      spans.emplace_back(b, e);
    }
  }

  TTextLayout layout;
  int y = rect.Top;
  if (single) {
    if (format & DT_VCENTER) y = rect.Top + (rect.Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect.Bottom - lineHeight;
  }
  for (auto [b, e] : spans) {
    TextLine line = builder.Build(b, e);
    if (format & DT_CENTER) line.x = rect.Left + (rect.Width() - line.width) / 2;
    else if (format & DT_RIGHT) line.x = rect.Right - line.width;
    else line.x = rect.Left;
    line.y = y;
    y += lineHeight;
    if (line.width > layout.width) layout.width = line.width;
    layout.lines.push_back(std::move(line));
  }
  layout.height = y - rect.Top;
  return layout;
}

}  // namespace kvgraphics
