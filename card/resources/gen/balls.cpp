#include <algorithm>
#include <cmath>

#include "card/resources/gen/pictures.h"

namespace cardgen {

Canvas MakeBall(Rgb base) {
  Canvas c(48, 56, {255, 255, 255});
  const float cx = 24, cy = 25, r = 20;
  // Soft contact shadow on the white ground.
  for (int y = 40; y < 56; ++y)
    for (int x = 0; x < 48; ++x) {
      const float dx = (x + 0.5f - 25.5f) / 18, dy = (y + 0.5f - 48.5f) / 5;
      const float d = std::sqrt(dx * dx + dy * dy);
      c.Blend(x, y, {150, 152, 165}, 0.45f * (1 - SmoothStep(0.2f, 1.0f, d)));
    }
  const float lx = -0.45f, ly = -0.65f, lz = 0.62f;  // light from the upper left, in front
  const float ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  const float hx = lx / ln, hy = ly / ln, hz = lz / ln + 1;
  const float hn = std::sqrt(hx * hx + hy * hy + hz * hz);
  for (int y = 0; y < 56; ++y)
    for (int x = 0; x < 48; ++x) {
      Rgb sum{};
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float nx = (x + (sx + 0.5f) / 4 - cx) / r, ny = (y + (sy + 0.5f) / 4 - cy) / r;
          const float q = 1 - nx * nx - ny * ny;
          if (q <= 0) continue;
          const float nz = std::sqrt(q);
          const float diffuse = std::max(0.0f, (nx * lx + ny * ly + nz * lz) / ln);
          const float specular =
              std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hn), 48.0f);
          const float sheen = std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hn), 6.0f);
          // Light thrown back from the white ground brightens the lower rim.
          const float bounce = std::pow(std::max(0.0f, ny), 2.0f) * (1 - nz) * 0.35f;
          Rgb p = Scale(base, 0.28f + 0.82f * diffuse);
          p = Mix(p, {255, 255, 255}, bounce);
          p = Mix(p, {255, 255, 255}, std::min(1.0f, 0.95f * specular + 0.18f * sheen));
          // A thin dark rim gives the ball its edge against the white.
          p = Scale(p, 0.82f + 0.18f * SmoothStep(0.0f, 0.35f, nz));
          sum = Add(sum, p);
          ++hits;
        }
      if (hits) c.Blend(x, y, Scale(sum, 1.0f / hits), hits / 16.0f);
    }
  return c;
}

}  // namespace cardgen
