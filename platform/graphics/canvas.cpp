// The canvas's shapes, pixels and picture copies. Text is in canvas_text.cpp.
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/canvas_blit.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

// Cuts the target's clip down to the raster's own bounds, so a rectangle that has passed through
// ToRaster cannot address pixels outside it. A clip reaching to 120 on a raster 100 wide ends at
// 100; one that starts at 150 would end up inverted and is collapsed to an empty one.
CanvasScope::CanvasScope(TRasterTarget& target) : access_(target) {
  const RasterPixels& px = access_.Pixels();
  const RECT c = target.ClipRect();
  clip_ = {std::max<LONG>(c.left, 0), std::max<LONG>(c.top, 0), std::min<LONG>(c.right, px.Width),
           std::min<LONG>(c.bottom, px.Height)};
  if (clip_.right < clip_.left) clip_.right = clip_.left;
  if (clip_.bottom < clip_.top) clip_.bottom = clip_.top;
  origin_ = target.Origin();
}

// Turns canvas coordinates into raster coordinates: the origin is added first, because the clip is
// already in raster coordinates. The result may be empty, which callers have to expect.
RECT CanvasScope::ToRaster(const TRect& r) const {
  TRect moved = r;
  moved.Offset(origin_.x, origin_.y);
  return IntersectRect(moved, TRect(clip_));
}

namespace {

// Expects a rectangle already clipped by ToRaster, as it does no clipping of its own. The colour
// is encoded once for the whole fill, and an empty rectangle returns before any change is
// reported.
void FillRaster(CanvasScope& scope, const RECT& r, TRgb color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const RasterPixels& px = scope.Pixels();
  const std::uint32_t value = EncodeRgb(px, color);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) WriteRaw(px, x, y, value);
  scope.Changed(r);
}

// Reads and writes colours of two layouts with the channel masks decoded once, not per pixel.
class ColourConverter {
 public:
  ColourConverter(const PixelLayout& from, const PixelLayout& to)
      : fromR_(from.RedMask),
        fromG_(from.GreenMask),
        fromB_(from.BlueMask),
        toR_(to.RedMask),
        toG_(to.GreenMask),
        toB_(to.BlueMask),
        fromDirect_(!from.Palettised()),
        toDirect_(!to.Palettised()) {}

  TRgb Read(const RasterPixels& px, int x, int y) const {
    // Palettised pixels are indexes, not packed channels, so they go through the palette lookup
    // instead of the masks.
    if (!fromDirect_) return ReadRgb(px, x, y);
    const std::uint32_t v = ReadRaw(px, x, y);
    return {fromR_.Unpack(v), fromG_.Unpack(v), fromB_.Unpack(v)};
  }
  void Write(const RasterPixels& px, int x, int y, TRgb c) const {
    if (!toDirect_) return WriteRgb(px, x, y, c);
    WriteRaw(px, x, y, toR_.Pack(c.r) | toG_.Pack(c.g) | toB_.Pack(c.b));
  }

 private:
  PackedChannel fromR_, fromG_, fromB_, toR_, toG_, toB_;
  bool fromDirect_, toDirect_;
};

// Decides whether raw pixel values mean the same in both rasters. For palettised ones equal
// layouts are not enough: the same index could name different colours, so the palettes must match
// too.
bool SameFormat(const RasterPixels& a, const RasterPixels& b) {
  if (!(a.Layout == b.Layout)) return false;
  return !a.Layout.Palettised() ||
         (a.Palette.size() == b.Palette.size() &&
          std::equal(a.Palette.begin(), a.Palette.end(), b.Palette.begin()));
}

}  // namespace

// Copies `source` onto `dest`, stretching when the sizes differ. Clipping is applied to the
// destination only, and each source position is worked out from the unclipped `dest`, so a partly
// hidden picture keeps its scale and alignment. Same-size copies take the row path where they can;
// the rest goes pixel by pixel.
void BlitRaster(TCanvas& canvas, const TRect& dest, const RasterPixels& src, const TRect& source,
                const BlitOptions& options) {
  if (!canvas.Target() || dest.IsEmpty() || source.IsEmpty()) return;
  CanvasScope scope(*canvas.Target());
  const RasterPixels& dst = scope.Pixels();
  const RECT r = scope.ToRaster(dest);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const POINT o = scope.Origin();
  // The divisions by dw and dh below rely on the empty check above.
  const int dw = dest.Width(), dh = dest.Height(), sw = source.Width(), sh = source.Height();

  // A copy within one raster reads from a snapshot so overlapping areas come out right.
  std::vector<std::uint8_t> snapshot;
  RasterPixels from = src;
  if (src.Bits == dst.Bits) {
    snapshot.assign(src.Bits, src.Bits + src.Pitch * src.Height);
    from.Bits = snapshot.data();
  }

  // Raw bytes can be copied only from 8 bits per pixel up, since a narrower pixel may start in the
  // middle of a byte.
  const bool direct = !options.transparent && dw == sw && dh == sh && SameFormat(from, dst) &&
                      dst.Layout.BitsPerPixel >= 8;
  const int bytesPerPixel = dst.Layout.BitsPerPixel / 8;
  const ColourConverter colours(from.Layout, dst.Layout);
  // Rows copied 1:1 into another layout convert a run of pixels at a time.
  const std::optional<RowConverter> rows = direct || options.transparent || dw != sw
                                               ? std::nullopt
                                               : RowConverter::For(from.Layout, dst.Layout);
  const int fromBytesPerPixel = from.Layout.BitsPerPixel / 8;
  if (direct || rows) {
    // Rows copied 1:1 across: the same columns of every row.
    int x0 = r.left, x1 = r.right;
    int sx0 = source.Left + (x0 - o.x - dest.Left);
    // Columns left of the source picture are skipped, not filled. With source.Left at -3 and the
    // destination starting at 10, x0 becomes 13 and sx0 becomes 0.
    if (sx0 < 0) {
      x0 -= sx0;
      sx0 = 0;
    }
    // Likewise on the right: 30 columns wanted from column 5 of a picture 20 wide leave 15. The
    // count may drop to zero or below, which the loop condition catches.
    if (sx0 + (x1 - x0) > from.Width) x1 = x0 + (from.Width - sx0);
    const int count = x1 - x0;
    // Where both sides store these rows back to back (a picture drawn whole onto a raster as
    // wide as it), consecutive rows are one run of pixels, copied or converted in one call;
    // otherwise a converter still takes consecutive rows together, its set-up made once.
    const bool joined = dh == sh && dst.Pitch == std::ptrdiff_t{count} * bytesPerPixel &&
                        from.Pitch == std::ptrdiff_t{count} * fromBytesPerPixel;
    for (int y = r.top; count > 0 && y < r.bottom;) {
      // The product is taken in 64 bits so large sizes cannot overflow it. Stretching 4 rows to
      // 10, destination row 5 reads source row 5 * 4 / 10 = 2.
      const int sy =
          source.Top + static_cast<int>(static_cast<long long>(y - o.y - dest.Top) * sh / dh);
      if (sy < 0 || sy >= from.Height) {
        ++y;
        continue;
      }
      // A memcpy of several rows would run across the gap between them, so direct copies that are
      // not joined go one row at a time. So do vertically stretched ones, whose source rows repeat
      // or skip.
      int run = dh == sh && (joined || !direct) ? std::min(r.bottom - y, from.Height - sy) : 1;
      // Keeps count * run within an int for the converter call.
      if (joined) run = std::min(run, INT_MAX / count);
      std::uint8_t* to = dst.Row(y) + x0 * bytesPerPixel;
      const std::uint8_t* at = from.Row(sy) + sx0 * fromBytesPerPixel;
      if (direct) {
        std::memcpy(to, at, static_cast<std::size_t>(count) * run * bytesPerPixel);
      } else if (joined) {
        rows->Convert(to, at, count * run);
      } else {
        rows->Convert(RowRun{to, dst.Pitch, at, from.Pitch, count, run});
      }
      y += run;
    }
    scope.Changed(r);
    return;
  }
  // The general path picks the nearest source pixel for each destination pixel. It serves
  // stretching in width, transparency, and layout pairs that have no row converter.
  for (int y = r.top; y < r.bottom; ++y) {
    const int sy =
        source.Top + static_cast<int>(static_cast<long long>(y - o.y - dest.Top) * sh / dh);
    if (sy < 0 || sy >= from.Height) continue;
    for (int x = r.left; x < r.right; ++x) {
      const int sx =
          source.Left + static_cast<int>(static_cast<long long>(x - o.x - dest.Left) * sw / dw);
      if (sx < 0 || sx >= from.Width) continue;
      const TRgb c = colours.Read(from, sx, sy);
      // The key is compared with the source colour before it is converted to the destination's
      // format, where rounding could make different colours equal.
      if (options.transparent && c == options.key) continue;
      colours.Write(dst, x, y, c);
    }
  }
  scope.Changed(r);
}

}  // namespace kvgraphics

using kvgraphics::CanvasScope;

// The target may be null: drawing calls then do nothing, though LineTo still moves the pen and
// DrawFrame still returns the inner rectangle.
TCanvas::TCanvas(TRasterTarget* target)
    : target_(target),
      font_(std::make_unique<TFont>()),
      brush_(std::make_unique<TBrush>()),
      pen_(std::make_unique<TPen>()) {}

TCanvas::~TCanvas() = default;

TRect TCanvas::ClipRect() const {
  if (!target_) return {};
  CanvasScope scope(*target_);
  TRect r = scope.Clip();
  // The clip is in raster coordinates, so the origin is taken off again to give the caller canvas
  // coordinates.
  r.Offset(-scope.Origin().x, -scope.Origin().y);
  return r;
}

void TCanvas::FillRect(const TRect& rect) {
  if (!target_ || brush_->Style() == bsClear) return;
  CanvasScope scope(*target_);
  kvgraphics::FillRaster(scope, scope.ToRaster(rect), ColorToRgb(brush_->Color()));
}

// Draws a one-pixel edge just inside the rectangle in the brush's colour, not the pen's. Right and
// bottom are exclusive, hence the - 1 on those sides.
void TCanvas::FrameRect(const TRect& rect) {
  if (!target_ || rect.IsEmpty()) return;
  CanvasScope scope(*target_);
  const TRgb c = ColorToRgb(brush_->Color());
  const TRect& r = rect;
  kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Top, r.Right, r.Top + 1}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Bottom - 1, r.Right, r.Bottom}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Top, r.Left + 1, r.Bottom}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({r.Right - 1, r.Top, r.Right, r.Bottom}), c);
}

// Draws one or two one-pixel rings and returns what is left inside them. A Raised frame on (0, 0,
// 20, 20) returns (2, 2, 18, 18), while Pressed, with its single ring, returns (1, 1, 19, 19).
TRect TCanvas::DrawFrame(const TRect& rect, TFrameStyle style) {
  struct Ring {
    TColor topLeft, bottomRight;
  };
  auto rings = [style]() -> std::pair<Ring, std::optional<Ring>> {
    switch (style) {
      case TFrameStyle::Raised:
        return {{clBtnHighlight, cl3DDkShadow}, Ring{cl3DLight, clBtnShadow}};
      case TFrameStyle::Pressed: return {{clBtnShadow, clBtnShadow}, std::nullopt};
      case TFrameStyle::ThinRaised: return {{clBtnHighlight, cl3DDkShadow}, std::nullopt};
      case TFrameStyle::ThinPressed: return {{cl3DDkShadow, clBtnHighlight}, std::nullopt};
      case TFrameStyle::Sunken:
        return {{clBtnShadow, clBtnHighlight}, Ring{cl3DDkShadow, clBtnFace}};
      case TFrameStyle::Panel:
        return {{cl3DLight, cl3DDkShadow}, Ring{clBtnHighlight, clBtnShadow}};
    }
    return {{clBtnHighlight, cl3DDkShadow}, std::nullopt};
  }();
  TRect r = rect;
  auto ring = [this, &r](const Ring& colours) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    if (target_) {
      CanvasScope scope(*target_);
      const TRgb tl = ColorToRgb(colours.topLeft), br = ColorToRgb(colours.bottomRight);
      // The light edges stop one pixel short, so the top-right and bottom-left corners belong to
      // the bottomRight colour.
      kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Top, r.Right - 1, r.Top + 1}), tl);
      kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Top, r.Left + 1, r.Bottom - 1}), tl);
      kvgraphics::FillRaster(scope, scope.ToRaster({r.Right - 1, r.Top, r.Right, r.Bottom}), br);
      kvgraphics::FillRaster(scope, scope.ToRaster({r.Left, r.Bottom - 1, r.Right, r.Bottom}), br);
    }
    // Shrinks even without a target, so the returned rectangle can be used for layout alone.
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  };
  ring(rings.first);
  if (rings.second) ring(*rings.second);
  return r;
}

// Inverts the dots instead of painting a colour, so a second call with the same rectangle and clip
// restores the picture wherever the raster holds the inverted colours exactly.
void TCanvas::DrawFocusRect(const TRect& rect) {
  if (!target_ || rect.Width() <= 0 || rect.Height() <= 0) return;
  // Every other pixel counted once round the edge, so the dots keep their rhythm at corners.
  int i = 0;
  auto dot = [this, &i](int x, int y) {
    // The counter moves on before the clip test in GetPixel, so clipping part of the edge does not
    // shift the dots on the rest.
    if ((i++ & 1) != 0) return;
    const TColor c = GetPixel(x, y);
    if (c != static_cast<TColor>(-1)) SetPixel(x, y, c ^ 0xFFFFFF);
  };
  const int l = rect.Left, t = rect.Top, r = rect.Right - 1, b = rect.Bottom - 1;
  // Walks clockwise and visits each edge pixel once. A 4 x 3 rectangle gives 4 + 2 + 3 + 1 = 10
  // pixels, 5 of them inverted. The two checks below keep a single row or column from being walked
  // back over, which would undo dots.
  for (int x = l; x <= r; ++x) dot(x, t);
  for (int y = t + 1; y <= b; ++y) dot(r, y);
  if (b > t)
    for (int x = r - 1; x >= l; --x) dot(x, b);
  if (r > l)
    for (int y = b - 1; y > t; --y) dot(l, y);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!target_) return;
  CanvasScope scope(*target_);
  // Only a solid brush fills here, whereas FillRect fills with any style but bsClear. The outline
  // comes second so that it covers the fill's edge.
  if (brush_->Style() == bsSolid)
    kvgraphics::FillRaster(scope, scope.ToRaster({x1, y1, x2, y2}), ColorToRgb(brush_->Color()));
  if (pen_->Style() == psClear) return;
  // The outline lies inside the rectangle for a one-pixel pen and is centred on its edge for
  // wider ones.
  const int w = pen_->Width();
  // With a width of 3, out is 1 and the left edge at x1 = 10 covers columns 9 to 11; widths 1 and
  // 2 give out = 0 and stay inside.
  const int out = (w - 1) / 2;
  const TRect o(x1 - out, y1 - out, x2 + out, y2 + out);
  const TRgb c = ColorToRgb(pen_->Color());
  kvgraphics::FillRaster(scope, scope.ToRaster({o.Left, o.Top, o.Right, o.Top + w}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({o.Left, o.Bottom - w, o.Right, o.Bottom}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({o.Left, o.Top, o.Left + w, o.Bottom}), c);
  kvgraphics::FillRaster(scope, scope.ToRaster({o.Right - w, o.Top, o.Right, o.Bottom}), c);
}

// Bresenham's line, stamping a pen-wide square at each step. The pen position moves even when
// nothing is drawn, so a chain of calls stays connected.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  penPos_ = {x, y};
  if (!target_ || pen_->Style() == psClear) return;
  CanvasScope scope(*target_);
  const TRgb c = ColorToRgb(pen_->Color());
  const int w = pen_->Width(), half = (w - 1) / 2;
  int cx = from.x, cy = from.y;
  const int dx = std::abs(x - cx), dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
  int err = dx + dy;
  // Stops on reaching the end point without drawing it: from (0, 0) to (3, 1) the steps are (0,
  // 0), (1, 0) and (2, 1).
  while (cx != x || cy != y) {
    kvgraphics::FillRaster(scope,
                           scope.ToRaster({cx - half, cy - half, cx - half + w, cy - half + w}), c);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
}

// Draws at the graphic's own size; the graphic does the drawing through its own Draw.
void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(*this, TRect(x, y, x + graphic->Width(), y + graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(*this, rect);
}

// Copies the source area into a temporary raster of the same format, then lets BlitRaster do the
// clipping, conversion and any stretching. The inner block ends the source's scope before
// BlitRaster opens one on the destination, while the buffers `copy` refers to are declared outside
// it and outlive both.
void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  if (!canvas || !canvas->target_ || !target_ || source.IsEmpty()) return;
  // Take the source pixels first (the two canvases may share one target).
  std::vector<std::uint8_t> bytes;
  std::vector<TPaletteEntry> palette;
  RasterPixels copy;
  {
    CanvasScope scope(*canvas->target_);
    const RasterPixels& px = scope.Pixels();
    copy.Width = source.Width();
    copy.Height = source.Height();
    copy.Layout = px.Layout;
    copy.Pitch = ((static_cast<std::ptrdiff_t>(copy.Width) * px.Layout.BitsPerPixel + 31) / 32) * 4;
    bytes.assign(static_cast<std::size_t>(copy.Pitch) * copy.Height, 0);
    palette.assign(px.Palette.begin(), px.Palette.end());
    copy.Bits = bytes.data();
    copy.Palette = palette;
    const POINT o = scope.Origin();
    for (int y = 0; y < copy.Height; ++y) {
      const int ry = source.Top + y + o.y;
      // Source pixels outside the raster are left at the zero the buffer was filled with. The test
      // is against the raster's bounds, not the source canvas's clip.
      if (ry < 0 || ry >= px.Height) continue;
      for (int x = 0; x < copy.Width; ++x) {
        const int rx = source.Left + x + o.x;
        if (rx < 0 || rx >= px.Width) continue;
        kvgraphics::WriteRaw(copy, x, y, kvgraphics::ReadRaw(px, rx, ry));
      }
    }
  }
  kvgraphics::BlitRaster(*this, dest, copy, TRect(0, 0, copy.Width, copy.Height), {});
}

// Returns -1 when there is no target or the point lies outside the clip, which DrawFocusRect uses
// to skip such pixels.
TColor TCanvas::GetPixel(int x, int y) const {
  if (!target_) return -1;
  CanvasScope scope(*target_);
  const int rx = x + scope.Origin().x, ry = y + scope.Origin().y;
  if (!TRect(scope.Clip()).Contains(rx, ry)) return -1;
  const TRgb c = kvgraphics::ReadRgb(scope.Pixels(), rx, ry);
  return RGB(c.r, c.g, c.b);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (!target_) return;
  CanvasScope scope(*target_);
  // A one-pixel fill, so a point outside the clip becomes an empty rectangle and is dropped.
  kvgraphics::FillRaster(scope, scope.ToRaster({x, y, x + 1, y + 1}), ColorToRgb(color));
}
