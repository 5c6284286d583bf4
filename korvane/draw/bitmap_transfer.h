// Bitmaps into surfaces, shared by the 2D sprites and the 3D textures: a bitmap found as a
// program resource or a BMP file, and a surface's device context held for one GDI-style draw.
// Thread contract: the component's thread, as the surface drawn into.
#pragma once

#include <string>

#include "korvane/dx/draw/ddraw.h"

class TBitmap;

namespace KorvaneDrawSystem {

// Loads the bitmap resource `fileName` into `bitmap`, else the BMP file of that name. False when
// neither loads; each component raises its own message for that.
bool LoadBitmap(TBitmap& bitmap, const std::string& fileName);

// The device context of `surface`, given back to it on every way out.
class SurfaceDc {
 public:
  explicit SurfaceDc(kvddraw::IDirectDrawSurface7* surface);
  ~SurfaceDc();
  SurfaceDc(const SurfaceDc&) = delete;
  SurfaceDc& operator=(const SurfaceDc&) = delete;

  // False when the surface gave no device context.
  explicit operator bool() const { return held_; }
  kvddraw::HDC get() const { return dc_; }

 private:
  kvddraw::IDirectDrawSurface7* surface_;
  kvddraw::HDC dc_ = nullptr;
  bool held_ = false;
};

}  // namespace KorvaneDrawSystem
