// The raster contract: a rectangle of pixels that a TCanvas draws on. Bitmaps, a window's
// framebuffer and the 2D library's surfaces all implement it, so one canvas draws on any of
// them, converting colours to the target's pixel layout.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/core/wintypes.h"

// One palette entry, stored in the order of a BMP colour table.
struct TPaletteEntry {
  std::uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// How a pixel is stored.
//
// BitsPerPixel is the storage size: 1, 4 or 8 (palettised) or 16, 24 or 32 (direct colour). A
// 15-bit format is stored in 16 bits and told apart by its masks (Depth() gives 15).
// Direct-colour pixels are little-endian values whose channels are given by the masks; a 24-bit
// pixel with the default masks is therefore the bytes blue, green, red. Palettised pixels index
// the palette, the leftmost pixel in the most significant bits of its byte.
struct PixelLayout {
  int BitsPerPixel = 32;
  std::uint32_t RedMask = 0x00FF0000u;
  std::uint32_t GreenMask = 0x0000FF00u;
  std::uint32_t BlueMask = 0x000000FFu;

  bool Palettised() const { return BitsPerPixel <= 8; }
  // Significant colour bits: 1, 4, 8, 15, 16, 24 or 32 (24 for X8R8G8B8 too).
  int Depth() const;
  // A layout with one of the usual bit depths 1, 4, 8, 15, 16 (5-6-5), 24, 32 (X8R8G8B8).
  static PixelLayout ForDepth(int depth);
  // Direct colour with any masks (BitsPerPixel 16, 24 or 32).
  static PixelLayout Masks(int bitsPerPixel, std::uint32_t red, std::uint32_t green,
                           std::uint32_t blue);

  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

// Access to a raster's pixels, valid between TRasterTarget::BeginAccess and EndAccess.
struct RasterPixels {
  std::uint8_t* Bits = nullptr;  // first byte of row 0, the top row
  std::ptrdiff_t Pitch = 0;      // bytes from one row to the row below it
  int Width = 0;
  int Height = 0;
  PixelLayout Layout;
  std::span<const TPaletteEntry> Palette;  // palettised layouts only

  std::uint8_t* Row(int y) const { return Bits + Pitch * y; }
};

class TRasterTarget {
 public:
  virtual ~TRasterTarget() = default;

  // Makes the pixels readable and writable until EndAccess. Calls do not nest. A target that
  // cannot give its pixels (a surface that fails to lock) raises an Exception.
  virtual RasterPixels BeginAccess() = 0;
  // Ends an access. `changed` is the rectangle written, in raster coordinates (empty when the
  // access only read), so a window can repaint or a picture can notify its viewers.
  virtual void EndAccess(const RECT& changed) = 0;

  // Where a canvas on this target may draw, in raster coordinates; it is intersected with the
  // raster's bounds. The default allows the whole raster.
  virtual RECT ClipRect() const { return {INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2}; }
  // Where the canvas's (0, 0) lies in raster coordinates (a control drawing on its window's
  // framebuffer). The default is the raster's own origin.
  virtual POINT Origin() const { return {}; }
};

// Holds one access for a scope and reports the union of what was changed when it ends.
class RasterAccess {
 public:
  explicit RasterAccess(TRasterTarget& target) : target_(target), pixels_(target.BeginAccess()) {}
  ~RasterAccess() { target_.EndAccess(changed_); }
  RasterAccess(const RasterAccess&) = delete;
  RasterAccess& operator=(const RasterAccess&) = delete;

  const RasterPixels& Pixels() const { return pixels_; }
  // Adds a rectangle (raster coordinates) to the changed area.
  void MarkChanged(const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (changed_.right <= changed_.left || changed_.bottom <= changed_.top) {
      changed_ = r;
      return;
    }
    if (r.left < changed_.left) changed_.left = r.left;
    if (r.top < changed_.top) changed_.top = r.top;
    if (r.right > changed_.right) changed_.right = r.right;
    if (r.bottom > changed_.bottom) changed_.bottom = r.bottom;
  }

 private:
  TRasterTarget& target_;
  RasterPixels pixels_;
  RECT changed_{};
};
