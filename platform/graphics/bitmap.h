// The framework's bitmap: a device-independent raster in one of seven pixel formats, with row
// access, a canvas, transparency, BMP loading and saving, and conversion from a JPEG picture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/raster.h"

class TJPEGImage;

enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic, public TRasterTarget {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Resizing keeps the pixels that stay inside; new pixels are 0 (black, or palette entry 0).
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  // pfDevice reads as pf32bit (the display's format). Changing the format converts the pixels;
  // palettised formats get the default palette of their depth (nearest colours).
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  const PixelLayout& Layout() const { return layout_; }
  // A direct-colour bitmap with any masks (pfCustom unless they are the usual 15/16/24/32).
  void SetLayout(const PixelLayout& layout);

  std::span<const TPaletteEntry> Palette() const { return palette_; }
  // Replaces the palette of a palettised bitmap (entries past the depth's count are dropped).
  void SetPalette(std::span<const TPaletteEntry> palette);

  // Row `row` (0 the top row); 24-bit rows are blue, green, red bytes. Raises Exception for a
  // row outside the bitmap.
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;
  std::ptrdiff_t Pitch() const { return pitch_; }

  // The canvas that draws on this bitmap (made on first use, owned by the bitmap).
  TCanvas* Canvas();

  bool Transparent() const override { return transparent_; }
  void SetTransparent(bool value);
  // tmAuto: the bottom-left pixel's colour; tmFixed: the colour set here.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode);

  void Assign(const TBitmap& source);
  void Assign(const TJPEGImage& source);
  void Assign(const TGraphic& source);

  void Draw(TCanvas& canvas, const TRect& rect) const override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;  // BMP
  using TGraphic::LoadFromFile;
  using TGraphic::SaveToFile;
  // A program resource of type "BITMAP" (name compared without regard to case). Raises
  // EResNotFound when there is none.
  void LoadFromResourceName(std::string_view name);

  // Raster contract.
  RasterPixels BeginAccess() override;
  void EndAccess(const RECT& changed) override;
  // A read-only view of the pixels (no change notification).
  RasterPixels View() const;

 private:
  void Reallocate(int width, int height, const PixelLayout& layout,
                  std::vector<TPaletteEntry> palette);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pfDevice;
  PixelLayout layout_ = PixelLayout::ForDepth(32);
  std::ptrdiff_t pitch_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<TPaletteEntry> palette_;
  bool transparent_ = false;
  TTransparentMode transparentMode_ = tmAuto;
  TColor transparentColor_ = clDefault;
  std::unique_ptr<TCanvas> canvas_;
};
