// A floating-point RGB canvas with the few painting tools the card's pictures need: coverage
// blending, supersampled shapes and smooth value noise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace cardgen {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb Add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
float Clamp01(float v);
float SmoothStep(float e0, float e1, float x);

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill = {});
  int Width() const { return w_; }
  int Height() const { return h_; }
  Rgb& At(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }
  const Rgb& At(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x]; }
  // Lays `c` over the pixel with the given coverage (0 … 1); outside pixels are ignored.
  void Blend(int x, int y, Rgb c, float coverage);
  // Fills the pixels of the box whose 4 × 4 subsamples fall inside `inside`, with colour
  // `colour(x, y)` and antialiased edges.
  void FillShape(float x0, float y0, float x1, float y1,
                 const std::function<bool(float, float)>& inside,
                 const std::function<Rgb(float, float)>& colour);
  // 8-bit channels, rows top to bottom, R G B order.
  std::vector<std::uint8_t> ToRgb8() const;

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

// Smooth value noise in [0, 1], repeatable for a given seed.
float Noise(float x, float y, std::uint32_t seed);
// Fractal sum of `octaves` noise layers, in [0, 1].
float Fbm(float x, float y, int octaves, std::uint32_t seed);

}  // namespace cardgen
