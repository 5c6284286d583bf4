// Laying out formatted text in a rectangle, as DrawText does: accelerator prefixes, line
// breaks, tab expansion, word wrapping and alignment. Measuring is the caller's (a function
// giving the length of a piece of text along the line), so the rules stand apart from fonts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/graphics/geometry.h"

namespace kvgraphics {

struct TextPiece {
  std::u32string text;
  int offset = 0;      // from the line's start, along the line
  int underline = -1;  // index in `text` of the accelerator character, or -1
};

struct TextLine {
  int x = 0, y = 0;  // the line's start (top-left of its cell)
  int width = 0;
  std::vector<TextPiece> pieces;
};

struct TTextLayout {
  std::vector<TextLine> lines;
  int width = 0;   // the widest line
  int height = 0;  // DrawText's result: the bottom of the text, measured from rect's top
};

using TextMeasure = std::function<int(std::u32string_view)>;

TTextLayout LayoutText(std::u32string_view text, const TRect& rect, UINT format, int lineHeight,
                       int tabWidth, const TextMeasure& measure);

}  // namespace kvgraphics
