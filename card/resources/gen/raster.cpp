/*
 * Paints in floating-point RGB and rounds to bytes only in ToRgb8, so stacked blends lose no
 * precision on the way. FillShape turns a yes/no shape test into a coverage and hands it to Blend,
 * which makes the bounds check that At leaves out. Noise and Fbm keep no state, so equal arguments
 * give equal values.
 */
#include "card/resources/gen/raster.h"

#include <algorithm>
#include <cmath>

namespace cardgen {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float SmoothStep(float e0, float e1, float x) {
  // The edges must differ, as their difference is the divisor. Descending edges give a falling
  // ramp.
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

Canvas::Canvas(int width, int height, Rgb fill)
    : w_(width), h_(height), px_(static_cast<std::size_t>(width) * height, fill) {}

void Canvas::Blend(int x, int y, Rgb c, float coverage) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
  Rgb& p = At(x, y);
  p = Mix(p, c, std::min(coverage, 1.0f));
}

void Canvas::FillShape(float x0, float y0, float x1, float y1,
                       const std::function<bool(float, float)>& inside,
                       const std::function<Rgb(float, float)>& colour) {
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ix1 = std::min(w_ - 1, static_cast<int>(std::ceil(x1)));
  const int iy1 = std::min(h_ - 1, static_cast<int>(std::ceil(y1)));
  for (int y = iy0; y <= iy1; ++y)
    for (int x = ix0; x <= ix1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) ++hits;
      // Six hits of 16 give a coverage of 0.375. The colour is taken once, at the pixel's centre,
      // even if the centre lies outside the shape.
      if (hits) Blend(x, y, colour(x + 0.5f, y + 0.5f), hits / 16.0f);
    }
}

std::vector<std::uint8_t> Canvas::ToRgb8() const {
  std::vector<std::uint8_t> out;
  out.reserve(px_.size() * 3);
  // Scale and Add can push a channel past 255; clamping first makes 300 come out as 255 instead of
  // wrapping to 44.
  for (const Rgb& p : px_)
    for (float v : {p.r, p.g, p.b})
      out.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))));
  return out;
}

namespace {
float Lattice(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  // Unsigned arithmetic wraps, so negative coordinates hash as well as positive ones.
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}
}  // namespace

float Noise(float x, float y, std::uint32_t seed) {
  // Floor, unlike a plain cast, keeps the fraction in 0 … 1 below zero: -0.25 gives cell -1 and
  // fraction 0.75.
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float Fbm(float x, float y, int octaves, std::uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * Noise(x, y, seed + o * 101u);
    norm += amp;
    amp *= 0.5f;
    x *= 2.03f;
    y *= 2.03f;
  }
  // Dividing by the summed amplitudes (1.75 for three octaves) keeps the result in range;
  // `octaves` must be at least 1.
  return sum / norm;
}

}  // namespace cardgen
