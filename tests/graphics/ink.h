// Where text left its ink on a bitmap: the bounding box of pixels that differ from the
// background, and comparisons of ink shapes.
#pragma once

#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pixel_codec.h"

struct Ink {
  TRect box;  // empty when there is no ink
  int pixels = 0;
};

inline Ink FindInk(const TBitmap& b, TRect within = {}, TColor background = clBlack) {
  if (within.IsEmpty()) within = TRect(0, 0, b.Width(), b.Height());
  const TRgb bg = ColorToRgb(background);
  Ink ink;
  ink.box = TRect(1 << 20, 1 << 20, -(1 << 20), -(1 << 20));
  for (int y = within.Top; y < within.Bottom; ++y)
    for (int x = within.Left; x < within.Right; ++x)
      if (!(kvgraphics::ReadRgb(b.View(), x, y) == bg)) {
        ++ink.pixels;
        ink.box = TRect(std::min(ink.box.Left, x), std::min(ink.box.Top, y),
                        std::max(ink.box.Right, x + 1), std::max(ink.box.Bottom, y + 1));
      }
  if (ink.pixels == 0) ink.box = {};
  return ink;
}

// The ink inside its box as grey levels, for comparing two drawings of one glyph.
inline std::vector<int> InkShape(const TBitmap& b, const Ink& ink) {
  std::vector<int> shape;
  for (int y = ink.box.Top; y < ink.box.Bottom; ++y)
    for (int x = ink.box.Left; x < ink.box.Right; ++x)
      shape.push_back(kvgraphics::ReadRgb(b.View(), x, y).g);
  return shape;
}

// A black 24-bit bitmap whose canvas draws white text with a clear brush.
inline void PrepareTextBitmap(TBitmap& b, int width, int height) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(width, height);
  b.Canvas()->Brush()->SetStyle(bsSolid);
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->FillRect(TRect(0, 0, width, height));
  b.Canvas()->Brush()->SetStyle(bsClear);
  b.Canvas()->Font()->SetColor(clWhite);
}
