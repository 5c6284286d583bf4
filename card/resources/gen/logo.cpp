#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/resources/gen/pictures.h"

namespace cardgen {
namespace {

// A coverage mask, 0 … 1 per pixel.
struct Mask {
  int w, h;
  std::vector<float> a;
  Mask(int width, int height)
      : w(width), h(height), a(static_cast<std::size_t>(width) * height, 0) {}
  float At(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : a[static_cast<std::size_t>(y) * w + x];
  }
  float& Ref(int x, int y) { return a[static_cast<std::size_t>(y) * w + x]; }
};

std::string FindFontFile(const char* pattern) {
  FcInit();
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  FcFini();  // the configuration FcInit loaded, released: nothing of it is used after this
  if (file.empty()) throw std::runtime_error(std::string("no font for ") + pattern);
  return file;
}

class Face {
 public:
  explicit Face(const char* pattern) {
    if (FT_Init_FreeType(&lib_)) throw std::runtime_error("FreeType did not start");
    if (FT_New_Face(lib_, FindFontFile(pattern).c_str(), 0, &face_))
      throw std::runtime_error(std::string("cannot open font ") + pattern);
  }
  ~Face() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // Width in pixels of `text` at `px` pixels per em, with `tracking` extra pixels per gap.
  float Measure(const std::string& text, int px, float tracking) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    float width = 0;
    FT_UInt prev = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const FT_UInt g = FT_Get_Char_Index(face_, static_cast<unsigned char>(text[i]));
      width += Kerning(prev, g);
      FT_Load_Glyph(face_, g, FT_LOAD_DEFAULT);
      width += face_->glyph->advance.x / 64.0f + (i + 1 < text.size() ? tracking : 0);
      prev = g;
    }
    return width;
  }

  // Cap height in pixels at `px` pixels per em (from the letter H).
  float CapHeight(int px) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    FT_Load_Char(face_, 'H', FT_LOAD_DEFAULT);
    return face_->glyph->metrics.horiBearingY / 64.0f;
  }

  // Adds the text's coverage into the mask with its baseline at `baseline`, starting at `left`.
  void Draw(Mask& m, const std::string& text, int px, float tracking, float left, int baseline) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    float pen = left;
    FT_UInt prev = 0;
    for (char ch : text) {
      const FT_UInt g = FT_Get_Char_Index(face_, static_cast<unsigned char>(ch));
      pen += Kerning(prev, g);
      const float frac = pen - std::floor(pen);
      FT_Vector shift{static_cast<FT_Pos>(frac * 64), 0};
      FT_Set_Transform(face_, nullptr, &shift);
      FT_Load_Glyph(face_, g, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
      const FT_GlyphSlot s = face_->glyph;
      const int ox = static_cast<int>(std::floor(pen)) + s->bitmap_left,
                oy = baseline - s->bitmap_top;
      for (unsigned r = 0; r < s->bitmap.rows; ++r)
        for (unsigned col = 0; col < s->bitmap.width; ++col) {
          const int x = ox + static_cast<int>(col), y = oy + static_cast<int>(r);
          if (x < 0 || y < 0 || x >= m.w || y >= m.h) continue;
          const float v = s->bitmap.buffer[r * s->bitmap.pitch + col] / 255.0f;
          m.Ref(x, y) = std::min(1.0f, m.Ref(x, y) + v);
        }
      pen += s->advance.x / 64.0f + tracking;
      prev = g;
      FT_Set_Transform(face_, nullptr, nullptr);
    }
  }

 private:
  float Kerning(FT_UInt prev, FT_UInt g) {
    if (!prev || !FT_HAS_KERNING(face_)) return 0;
    FT_Vector k;
    FT_Get_Kerning(face_, prev, g, FT_KERNING_UNFITTED, &k);
    return k.x / 64.0f;
  }
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

Mask Blur(const Mask& m, int radius) {
  Mask out(m.w, m.h);
  const float n = static_cast<float>((2 * radius + 1) * (2 * radius + 1));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float s = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) s += m.At(x + dx, y + dy);
      out.Ref(x, y) = s / n;
    }
  return out;
}

}  // namespace

Canvas MakeLogo() {
  constexpr int kW = 432, kH = 160;
  // The lettering fills the width left of the exclamation mark, which comes to rest at x 361.
  constexpr float kLeft = 18, kRight = 350;
  constexpr int kBaseline = 101;
  const std::string name = "N-VALTE";
  Face display("URW Gothic:style=Demi");
  const float tracking = 3;
  int px = 40;
  while (display.Measure(name, px + 1, tracking) <= kRight - kLeft) ++px;
  Mask letters(kW, kH);
  display.Draw(letters, name, px, tracking,
               kLeft + (kRight - kLeft - display.Measure(name, px, tracking)) / 2, kBaseline);
  const float capTop = kBaseline - display.CapHeight(px);

  Canvas c(kW, kH, kMint);
  // A soft deep shadow, then the letters in a teal that darkens toward the baseline, with a
  // light edge along their tops.
  Mask shadow(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) shadow.Ref(x, y) = letters.At(x - 4, y - 4);
  shadow = Blur(shadow, 1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) c.Blend(x, y, {64, 160, 124}, shadow.At(x, y) * 0.9f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float a = letters.At(x, y);
      if (a <= 0) continue;
      const float t = Clamp01((y - capTop) / (kBaseline - capTop));
      Rgb p = Mix(Rgb{0, 128, 140}, Rgb{8, 60, 92}, t);
      const float edge = Clamp01(a - letters.At(x, y - 3));
      p = Mix(p, Rgb{210, 250, 236}, edge * 0.75f * (1 - t));
      c.Blend(x, y, p, a);
    }
  // A rule under the lettering, and the tagline beneath it.
  for (int y = 111; y < 114; ++y)
    for (int x = static_cast<int>(kLeft); x < 406; ++x)
      c.Blend(x, y, Rgb{0, 112, 120}, y == 112 ? 1.0f : 0.35f);
  Face small("Nimbus Sans:style=Bold");
  // One byte per character; the middle dots are the Latin-1 code point B7.
  const std::string tagline = "SOUND \xB7 GRAPHICS \xB7 PROGRAMS";
  Mask tag(kW, kH);
  const float tagTracking = 4.2f;
  const int tagPx = 15;
  const float tagWidth = small.Measure(tagline, tagPx, tagTracking);
  small.Draw(tag, tagline, tagPx, tagTracking, (kLeft + 406 - tagWidth) / 2, 136);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) c.Blend(x, y, Rgb{0, 96, 104}, tag.At(x, y));
  return c;
}

Canvas MakeMark() {
  constexpr int kW = 45, kH = 100;
  Canvas c(kW, kH, kMint);
  // A tapering stroke with rounded ends and a round dot, leaning forward a little, standing on
  // the lettering's baseline.
  constexpr float kLean = 0.14f;
  const auto upright = [&](float x, float y) { return x + (y - 98) * kLean; };
  c.FillShape(
      0, 0, kW, kH,
      [&](float x, float y) {
        const float u = upright(x, y);
        constexpr float top = 32, bottom = 72;
        if (y < top - 10 || y > bottom + 6) return false;
        const float t = Clamp01((y - top) / (bottom - top));
        const float half = 10.5f - 5.5f * t;
        const float cy = std::clamp(y, top, bottom);
        const float capHalf = y < top ? 10.5f : (y > bottom ? 5.0f : half);
        const float dy = y - cy;
        return std::fabs(u - 24) <= std::sqrt(std::max(0.0f, capHalf * capHalf - dy * dy));
      },
      [](float, float) { return kTeal; });
  c.FillShape(
      0, 78, kW, kH,
      [&](float x, float y) { return std::hypot(upright(x, y) - 21.5f, y - 89) < 8.5f; },
      [](float, float) { return kTeal; });
  return c;
}

}  // namespace cardgen
