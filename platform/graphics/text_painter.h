// Painting shaped lines onto raster pixels: each glyph rasterised anti-aliased by FreeType,
// turned by the font's escapement (and a quarter more for upright column glyphs), blended
// into the target in its pixel layout; and rectangles of line space (cell backgrounds,
// underlines) filled at the same angle. Hold TextLock().
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/raster.h"
#include "platform/graphics/text_shaper.h"

namespace kvgraphics {

struct LinePlacement {
  const RasterPixels* pixels = nullptr;
  RECT clip{};          // raster coordinates, already inside the raster
  double x = 0, y = 0;  // raster position of line space's origin (the cell's top-left)
  int escapement = 0;   // tenths of a degree, counter-clockwise

  // Raster position of a line-space point.
  void Map(double u, double v, double& px, double& py) const;
};

// Returns the raster rectangle that may have changed.
RECT PaintGlyphs(const LinePlacement& at, const RealizedFont& font, const ShapedLine& line,
                 TRgb color);
// Fills u0 <= u < u1, v0 <= v < v1 of line space. Returns the raster rectangle touched.
RECT FillLineRect(const LinePlacement& at, double u0, double v0, double u1, double v1, TRgb color);

}  // namespace kvgraphics
