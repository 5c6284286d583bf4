// Shaping one line of text into glyphs placed in "line space": the line runs along +u from
// 0, v runs down from the top of the line's cell (the baseline is at v = ascent). The caller
// turns line space by the font's escapement. Hold TextLock() while shaping and while using the
// result's faces.
#pragma once

#include <string_view>
#include <vector>

#include "platform/graphics/realized_font.h"

namespace kvgraphics {

struct PlacedGlyph {
  const FaceAtSize* face = nullptr;
  unsigned glyph = 0;
  double u = 0, v = 0;       // the glyph's origin
  bool upright = false;      // turned a quarter counter-clockwise: upright in a downward column
  bool synthBold = false;    // its face is emboldened
  bool synthItalic = false;  // its face is slanted
};

struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;
  int advance = 0;             // length along the line, whole pixels
  std::vector<int> charStart;  // where each character begins along the line; one more entry
                               // at the end holds the advance
};

ShapedLine ShapeLine(const RealizedFont& font, std::u32string_view text);

}  // namespace kvgraphics
