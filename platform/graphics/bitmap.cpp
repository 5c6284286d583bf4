/*
 * Keeps a picture as rows of packed pixels in one buffer, described by a layout, a pitch and a
 * palette that have to change together. Size and layout changes go through Reallocate, which
 * carries the old picture over, while loading and assigning replace the fields outright. Drawing,
 * saving and canvas access work on the live buffer through View. Reallocate does not announce
 * anything itself, so its callers finish with Changed.
 */
#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/canvas_blit.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/palettes.h"
#include "platform/graphics/pixel_codec.h"

namespace {

PixelLayout LayoutFor(TPixelFormat format) {
  switch (format) {
    case pf1bit: return PixelLayout::ForDepth(1);
    case pf4bit: return PixelLayout::ForDepth(4);
    case pf8bit: return PixelLayout::ForDepth(8);
    case pf15bit: return PixelLayout::ForDepth(15);
    case pf16bit: return PixelLayout::ForDepth(16);
    case pf24bit: return PixelLayout::ForDepth(24);
    default: return PixelLayout::ForDepth(32);
  }
}

// Searches through LayoutFor, so the two mappings cannot disagree; a layout that no listed format
// produces is pfCustom.
TPixelFormat FormatFor(const PixelLayout& layout) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit})
    if (LayoutFor(f) == layout) return f;
  return pfCustom;
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// Builds the new buffer completely before touching a field, so an exception raised on the way
// leaves the old picture intact.
void TBitmap::Reallocate(int width, int height, const PixelLayout& layout,
                         std::vector<TPaletteEntry> palette) {
  if (width < 0 || height < 0 || width > kvgraphics::kMaxBitmapSide ||
      height > kvgraphics::kMaxBitmapSide ||
      static_cast<std::int64_t>(width) * height > kvgraphics::kMaxBitmapPixels)
    throw Exception("Invalid bitmap size " + std::to_string(width) + " x " +
                    std::to_string(height));
  if (kvplatform::ShouldFail("graphics.CreateBitmap")) throw Exception("Out of system resources");
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  const std::ptrdiff_t pitch =
      ((static_cast<std::ptrdiff_t>(width) * layout.BitsPerPixel + 31) / 32) * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * height);
  if (!pixels_.empty() && !pixels.empty()) {
    // Keep what stays inside, converting colours when the layout changes.
    RasterPixels from = View();
    RasterPixels to{pixels.data(), pitch, width, height, layout, palette};
    const int w = std::min(width, width_), h = std::min(height, height_);
    if (layout == layout_ && palette == palette_) {
      // Rounded up so that a partly used last byte is copied too: 5 pixels of 4 bits are 20 bits,
      // giving 3 bytes.
      const std::size_t bytes = (static_cast<std::size_t>(w) * layout.BitsPerPixel + 7) / 8;
      for (int y = 0; y < h; ++y) std::memcpy(to.Row(y), from.Row(y), bytes);
    } else if (const auto rows = kvgraphics::RowConverter::For(layout_, layout)) {
      rows->Convert(kvgraphics::RowRun{to.Bits, to.Pitch, from.Bits, from.Pitch, w, h});
    } else {
      // Slowest route, for layout pairs without a row converter: each pixel passes through RGB.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) kvgraphics::WriteRgb(to, x, y, kvgraphics::ReadRgb(from, x, y));
    }
  }
  width_ = width;
  height_ = height;
  layout_ = layout;
  pitch_ = pitch;
  pixels_ = std::move(pixels);
  palette_ = std::move(palette);
}

void TBitmap::SetWidth(int width) { SetSize(width, height_); }
void TBitmap::SetHeight(int height) { SetSize(width_, height); }

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  Reallocate(width, height, layout_, palette_);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pfCustom) return;  // only SetLayout makes custom layouts
  const PixelLayout layout = LayoutFor(format);
  // Recorded before the layout test because several formats can share the 32-bit layout; switching
  // between those changes the name but no pixels.
  format_ = format;
  if (layout == layout_) return;
  Reallocate(width_, height_, layout, kvgraphics::DefaultPalette(layout.BitsPerPixel));
  Changed();
}

void TBitmap::SetLayout(const PixelLayout& layout) {
  // Palettised layouts take the format route because it also supplies the default palette; the
  // Reallocate call below passes an empty one.
  if (layout.Palettised()) {
    SetPixelFormat(layout.BitsPerPixel == 1 ? pf1bit : layout.BitsPerPixel == 4 ? pf4bit : pf8bit);
    return;
  }
  if (layout.BitsPerPixel != 16 && layout.BitsPerPixel != 24 && layout.BitsPerPixel != 32)
    throw Exception("Invalid pixel layout");
  format_ = FormatFor(layout);
  if (layout == layout_) return;
  Reallocate(width_, height_, layout, {});
  Changed();
}

void TBitmap::SetPalette(std::span<const TPaletteEntry> palette) {
  if (!layout_.Palettised()) return;
  // A 4-bit bitmap takes at most 16 entries and ignores the rest. Pixel indices are not remapped,
  // so existing pixels take on the new colours.
  const std::size_t count = std::size_t{1} << layout_.BitsPerPixel;
  palette_.assign(palette.begin(), palette.begin() + std::min(count, palette.size()));
  Changed();
}

// The pointer leads into the live buffer and is good only until the bitmap is resized, converted,
// loaded or assigned.
std::uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw Exception("Scan line index out of range");
  return pixels_.data() + pitch_ * row;
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_) throw Exception("Scan line index out of range");
  return pixels_.data() + pitch_ * row;
}

TCanvas* TBitmap::Canvas() {
  // Made on first use and owned by the bitmap; later calls return the same canvas.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
  return canvas_.get();
}

void TBitmap::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (width_ == 0 || height_ == 0) return clDefault;
  // In automatic mode the key is the first pixel of the last row, read afresh on each call, so it
  // follows changes to the picture.
  const TRgb c = kvgraphics::ReadRgb(View(), 0, height_ - 1);
  return RGB(c.r, c.g, c.b);
}

void TBitmap::SetTransparentColor(TColor color) {
  transparentColor_ = color;
  // clDefault stands for "no fixed colour" and therefore switches back to automatic mode.
  transparentMode_ = color == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
  transparentMode_ = mode;
  if (mode == tmAuto) transparentColor_ = clDefault;
  Changed();
}

// Copies the pixels, so the two bitmaps stay independent afterwards. The canvas is not copied;
// each bitmap keeps its own.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  layout_ = source.layout_;
  pitch_ = source.pitch_;
  pixels_ = source.pixels_;
  palette_ = source.palette_;
  transparent_ = source.transparent_;
  transparentMode_ = source.transparentMode_;
  transparentColor_ = source.transparentColor_;
  Changed();
}

void TBitmap::Assign(const TJPEGImage& source) {
  const TBitmap& decoded = source.Bitmap();
  width_ = decoded.width_;
  height_ = decoded.height_;
  // Relies on the decoded bitmap having 24-bit pixels, since its layout is taken over as it is.
  // Transparency settings stay those of this bitmap.
  format_ = pf24bit;
  layout_ = decoded.layout_;
  pitch_ = decoded.pitch_;
  pixels_ = decoded.pixels_;
  palette_.clear();
  Changed();
}

void TBitmap::Assign(const TGraphic& source) {
  if (auto* b = dynamic_cast<const TBitmap*>(&source)) return Assign(*b);
  if (auto* j = dynamic_cast<const TJPEGImage*>(&source)) return Assign(*j);
  // Any other picture: draw it onto a 24-bit bitmap of its size.
  Reallocate(0, 0, LayoutFor(pf24bit), {});
  format_ = pf24bit;
  // The 0 x 0 step above emptied the buffer, so nothing old is carried over and the source is
  // drawn onto zeroed pixels.
  Reallocate(source.Width(), source.Height(), layout_, {});
  source.Draw(*Canvas(), TRect(0, 0, width_, height_));
  Changed();
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  if (width_ == 0 || height_ == 0) return;
  kvgraphics::BlitOptions options;
  if (transparent_) {
    options.transparent = true;
    options.key = ColorToRgb(TransparentColor());
  }
  kvgraphics::BlitRaster(canvas, rect, View(), TRect(0, 0, width_, height_), options);
}

void TBitmap::LoadFromStream(TStream& stream) {
  // Decoding fills a separate object first; if it throws, this bitmap still holds its previous
  // picture.
  kvgraphics::DecodedBmp bmp = kvgraphics::DecodeBmp(stream);
  width_ = bmp.width;
  height_ = bmp.height;
  layout_ = bmp.layout;
  format_ = FormatFor(bmp.layout);
  pitch_ = bmp.pitch;
  pixels_ = std::move(bmp.pixels);
  palette_ = std::move(bmp.palette);
  Changed();
}

void TBitmap::SaveToStream(TStream& stream) const { kvgraphics::EncodeBmp(View(), stream); }

void TBitmap::LoadFromResourceName(std::string_view name) {
  TResourceStream stream(kvplatform::kResourceBitmap, name);
  LoadFromStream(stream);
}

RasterPixels TBitmap::BeginAccess() { return View(); }

// Ends what BeginAccess began. An empty rectangle, such as left 3 and right 3, means nothing was
// drawn, so no change is announced.
void TBitmap::EndAccess(const RECT& changed) {
  if (changed.right > changed.left && changed.bottom > changed.top) Changed();
}

RasterPixels TBitmap::View() const {
  // No pixels are copied. The cast is needed because the same view type also serves writers; const
  // callers must only read through it.
  return {const_cast<std::uint8_t*>(pixels_.data()), pitch_, width_, height_, layout_, palette_};
}
