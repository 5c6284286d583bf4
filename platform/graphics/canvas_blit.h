// The canvas's internals shared by its drawing files: one access to the target with the clip
// and origin resolved, and the pixel copy that Draw, StretchDraw and CopyRect use.
#pragma once

#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"

namespace kvgraphics {

// One access to a canvas's target. Coordinates given to it are canvas coordinates.
class CanvasScope {
 public:
  explicit CanvasScope(TRasterTarget& target);
  const RasterPixels& Pixels() const { return access_.Pixels(); }
  // The drawable area in raster coordinates.
  const RECT& Clip() const { return clip_; }
  POINT Origin() const { return origin_; }
  // A canvas rectangle in raster coordinates, clipped (possibly empty).
  RECT ToRaster(const TRect& r) const;
  void Changed(const RECT& rasterRect) { access_.MarkChanged(rasterRect); }

 private:
  RasterAccess access_;
  RECT clip_{};
  POINT origin_{};
};

struct BlitOptions {
  bool transparent = false;  // skip source pixels of colour `key`
  TRgb key;
};

// Copies `source` of `pixels` into `dest` (canvas coordinates) of the canvas, scaled to the
// nearest pixel when the sizes differ.
void BlitRaster(TCanvas& canvas, const TRect& dest, const RasterPixels& pixels, const TRect& source,
                const BlitOptions& options);

}  // namespace kvgraphics
