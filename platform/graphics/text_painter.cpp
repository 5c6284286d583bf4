/*
 * Draws one line of text into a raster, as glyphs or as filled bars. PaintGlyphs and FillLineRect
 * take the same LinePlacement, whose Map carries line space (u along the line, v down its cell) to
 * raster coordinates; both clip to its rectangle and return the box of pixels they may have
 * touched, empty if there are none. Glyphs are turned and rasterised by FreeType, then blended by
 * coverage, while bars are written as one opaque encoded colour. Glyph painting works through
 * transform and slot state kept on the shared face, so it relies on the caller's lock.
 */
#include "platform/graphics/text_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include FT_OUTLINE_H

#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

namespace {

// Cosine and sine of an angle in tenths of a degree; exact for quarter turns so that upright
// and column text land on whole pixels.
void Turn(int tenths, double& c, double& s) {
  // The second modulo brings negative angles into 0..3599: -900 becomes 2700, which picks entry 3,
  // a cosine of 0 and a sine of -1.
  const int t = ((tenths % 3600) + 3600) % 3600;
  if (t % 900 == 0) {
    static constexpr double kCos[] = {1, 0, -1, 0}, kSin[] = {0, 1, 0, -1};
    c = kCos[t / 900];
    s = kSin[t / 900];
    return;
  }
  const double a = t / 10.0 * std::numbers::pi / 180.0;
  c = std::cos(a);
  s = std::sin(a);
}

// An empty r is replaced, not united, or a starting box of zeros would stretch every result to the
// raster's origin. A glyph clipped away entirely arrives with right <= left or bottom <= top and
// adds nothing.
void Grow(RECT& r, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  if (r.right <= r.left || r.bottom <= r.top) {
    r = {left, top, right, bottom};
    return;
  }
  r.left = std::min<LONG>(r.left, left);
  r.top = std::min<LONG>(r.top, top);
  r.right = std::max<LONG>(r.right, right);
  r.bottom = std::max<LONG>(r.bottom, bottom);
}

void Blend(const RasterPixels& px, int x, int y, TRgb color, unsigned alpha) {
  if (alpha >= 255) {
    WriteRgb(px, x, y, color);
    return;
  }
  const TRgb d = ReadRgb(px, x, y);
  auto mix = [alpha](int dst, int src) {
    return static_cast<std::uint8_t>(dst + ((src - dst) * static_cast<int>(alpha) + 127) / 255);
  };
  WriteRgb(px, x, y, {mix(d.r, color.r), mix(d.g, color.g), mix(d.b, color.b)});
}

}  // namespace

// Raster y runs down while angles run counter-clockwise, hence the minus before u * s. At 900, u =
// 10 moves ten pixels up and v = 10 moves ten pixels right.
void LinePlacement::Map(double u, double v, double& px, double& py) const {
  double c = 0, s = 0;
  Turn(escapement, c, s);
  px = x + u * c + v * s;
  py = y - u * s + v * c;
}

RECT PaintGlyphs(const LinePlacement& at, const RealizedFont& font, const ShapedLine& line,
                 TRgb color) {
  RECT changed{};
  const RasterPixels& px = *at.pixels;
  for (const PlacedGlyph& g : line.glyphs) {
    double c = 0, s = 0;
    // In a line turned by 2700 the extra 900 completes the circle, so an upright glyph is drawn
    // unturned.
    Turn(at.escapement + (g.upright ? 900 : 0), c, s);
    const double shear = g.synthItalic ? 0.2 : 0.0;
    FT_Matrix m;
    // The slant is applied first and the turn second, so the glyph leans relative to its own
    // baseline at any angle. Entries are 16.16 fixed point, where 65536 is 1.
    m.xx = static_cast<FT_Fixed>(std::lround(c * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround((c * shear - s) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(s * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround((s * shear + c) * 65536));
    // Glyph origins sit on whole pixels, as the platform places them: a glyph looks the same
    // wherever it is drawn, upright in a column or in a line.
    double ox = 0, oy = 0;
    at.Map(g.u, g.v, ox, oy);
    const double fx = std::round(ox), fy = std::round(oy);
    FT_Face face = g.face->face;
    FT_Set_Transform(face, &m, nullptr);
    const FT_Error loaded = FT_Load_Glyph(face, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // The transform stays on the face until replaced, so it is reset before the error check;
    // otherwise a glyph that fails to load would leave the next user of the face with a turned
    // one.
    FT_Set_Transform(face, nullptr, nullptr);
    if (loaded != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && g.synthBold)
      FT_Outline_Embolden(&slot->outline, font.BoldStrength());
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    // bitmap_top counts upwards from the origin, so it is subtracted. Both edges stay unclipped
    // because they also index the bitmap: with left at -3 and the clip at 0, reading starts at
    // column 3.
    const int left = static_cast<int>(fx) + slot->bitmap_left;
    const int top = static_cast<int>(fy) - slot->bitmap_top;
    const int x0 = std::max<int>(left, at.clip.left);
    const int y0 = std::max<int>(top, at.clip.top);
    const int x1 = std::min<int>(left + static_cast<int>(bm.width), at.clip.right);
    const int y1 = std::min<int>(top + static_cast<int>(bm.rows), at.clip.bottom);
    for (int y = y0; y < y1; ++y) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y - top) * bm.pitch;
      for (int x = x0; x < x1; ++x)
        if (const unsigned a = src[x - left]; a != 0) Blend(px, x, y, color, a);
    }
    Grow(changed, x0, y0, x1, y1);
  }
  return changed;
}

RECT FillLineRect(const LinePlacement& at, double u0, double v0, double u1, double v1, TRgb color) {
  RECT changed{};
  if (u1 <= u0 || v1 <= v0) return changed;
  double xs[4], ys[4];
  at.Map(u0, v0, xs[0], ys[0]);
  at.Map(u1, v0, xs[1], ys[1]);
  at.Map(u0, v1, xs[2], ys[2]);
  at.Map(u1, v1, xs[3], ys[3]);
  const int x0 =
      std::max<int>(static_cast<int>(std::floor(*std::min_element(xs, xs + 4))), at.clip.left);
  const int y0 =
      std::max<int>(static_cast<int>(std::floor(*std::min_element(ys, ys + 4))), at.clip.top);
  const int x1 =
      std::min<int>(static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))), at.clip.right);
  const int y1 =
      std::min<int>(static_cast<int>(std::ceil(*std::max_element(ys, ys + 4))), at.clip.bottom);
  double c = 0, s = 0;
  Turn(at.escapement, c, s);
  const std::uint32_t value = EncodeRgb(*at.pixels, color);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Back to line space from the pixel's centre (the inverse turn).
      const double dx = x + 0.5 - at.x, dy = y + 0.5 - at.y;
      // Testing centres against half-open ranges gives each pixel on a shared edge to just one of
      // two adjoining rectangles, with neither gap nor overlap.
      const double u = dx * c - dy * s, v = dx * s + dy * c;
      if (u >= u0 && u < u1 && v >= v0 && v < v1) WriteRaw(*at.pixels, x, y, value);
    }
  }
  Grow(changed, x0, y0, x1, y1);
  return changed;
}

}  // namespace kvgraphics
