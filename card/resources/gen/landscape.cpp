/*
 * Paints a 480 × 360 sunrise into one canvas from back to front, so the order of calls in
 * MakeLandscape sets the depth of the scene. Mountains and hills are each a ridge function, giving
 * the skyline's y at every x, and a colour function, joined by FillBelow. As y grows downwards, a
 * smaller ridge value means higher ground. SunGlow is added to sky and land alike, tying them to
 * one light.
 */
#include <algorithm>
#include <cmath>

#include "card/resources/gen/pictures.h"

namespace cardgen {
namespace {

constexpr int kW = 480, kH = 360;
// The disc and the glow follow these values, but the peak's lit side and the cloud band do not:
// with the sun moved right of the peak, the left face would still be the bright one.
constexpr float kSunX = 128, kSunY = 192, kSunR = 23;
constexpr float kPeakX = 318, kPeakY = 92;

// `at` must rise strictly, since the gap between neighbours is the divisor; t beyond either end
// takes the end colour. With the sky's stops, t = 0.45 falls midway between 0.32 and 0.58 and
// mixes the second and third colours equally.
Rgb Gradient(const Rgb* stops, const float* at, int n, float t) {
  if (t <= at[0]) return stops[0];
  for (int i = 1; i < n; ++i)
    if (t <= at[i]) return Mix(stops[i - 1], stops[i], (t - at[i - 1]) / (at[i] - at[i - 1]));
  return stops[n - 1];
}

float SunDistance(float x, float y) { return std::hypot(x - kSunX, y - kSunY); }

// Dawn light spilling from the sun, added on top of whatever it falls on.
Rgb SunGlow(float x, float y, float strength) {
  const float d = SunDistance(x, y);
  return Add(Scale(Rgb{255, 150, 70}, strength * 0.55f * std::exp(-d / 90)),
             Scale(Rgb{255, 225, 170}, strength * 0.3f * std::exp(-d / 30)));
}

float FarRidge(float x) { return 198 + 16 * Fbm(x / 70, 0.5f, 4, 21) - 6 * std::sin(x / 55); }

// The summit is flat for 7 pixels each side, then the flanks drop steeply and level out towards y
// 244. The left one is gentler: 177 pixels left of the peak the ridge is as low as 157 pixels
// right of it, about y 189 before the noise.
float PeakRidge(float x) {
  const float d = std::max(0.0f, std::fabs(x - kPeakX) - 7);
  const float spread = x < kPeakX ? 170.0f : 150.0f;
  return kPeakY + 2 + 150 * (1 - std::exp(-d / spread)) + 3 * (Fbm(x / 8, 3, 3, 5) - 0.5f);
}

float HillRidge(float x) {
  // Rolling hills whose top is a fuzzy line of trees.
  return 238 + 9 * std::sin(x / 47 + 1) + 7 * Fbm(x / 40, 2, 4, 31) - 7 * Fbm(x / 2.5f, 5, 2, 41);
}

float RiverCentre(float y) { return 168 - (y - 246) * 0.62f + 16 * std::sin((y - 246) / 19); }
float RiverHalfWidth(float y) { return 0.8f + (y - 246) * 0.11f; }

void PaintSky(Canvas& c) {
  static const Rgb stops[] = {{12, 20, 64},    {40, 54, 128},   {120, 96, 160},
                              {222, 132, 128}, {252, 180, 118}, {255, 214, 156}};
  static const float at[] = {0, 0.32f, 0.58f, 0.78f, 0.9f, 1};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      Rgb p = Gradient(stops, at, 6, fy / 214);
      // A few stars still out in the deep blue.
      if (fy < 90 && Noise(fx * 0.9f, fy * 0.9f, 77) > 0.985f)
        p = Mix(p, {230, 235, 255}, 0.8f * (1 - fy / 90));
      // Long thin clouds lit from below by the sun.
      const float n = Fbm(fx / 110, fy / 11, 5, 11);
      const float band = SmoothStep(40, 90, fy) * (1 - SmoothStep(150, 190, fy));
      const float density = SmoothStep(0.52f, 0.72f, n) * band;
      const Rgb cloud =
          Mix(Rgb{110, 84, 140}, Rgb{255, 176, 150},
              SmoothStep(70, 180, fy) * 0.8f + 0.4f * std::exp(-SunDistance(fx, fy) / 140));
      // Clouds go over the stars, hiding them, and under the glow, which lights them.
      p = Mix(p, cloud, density * 0.85f);
      p = Add(p, SunGlow(fx, fy, 1));
      c.At(x, y) = p;
    }
  // The sun's disc, just clearing the far hills.
  c.FillShape(
      kSunX - kSunR, kSunY - kSunR, kSunX + kSunR, kSunY + kSunR,
      [](float x, float y) { return SunDistance(x, y) < kSunR; },
      [](float, float y) {
        return Mix(Rgb{255, 250, 225}, Rgb{255, 214, 150}, (y - kSunY + kSunR) / (2 * kSunR));
      });
}

// Fills below a ridge line, antialiased along it.
template <class Ridge, class Colour>
void FillBelow(Canvas& c, Ridge ridge, Colour colour) {
  for (int x = 0; x < kW; ++x) {
    const float top = ridge(x + 0.5f);
    // Starts a row above the edge and weights each pixel by the share of it below the ridge: with
    // top at 200.3, row 199 gets 0, row 200 gets 0.7 and later rows get 1.
    for (int y = std::max(0, static_cast<int>(top) - 1); y < kH; ++y)
      c.Blend(x, y, colour(x + 0.5f, y + 0.5f), Clamp01(y + 1 - top));
  }
}

void PaintMountains(Canvas& c) {
  FillBelow(c, FarRidge, [](float x, float y) {
    Rgb p = Mix(Rgb{150, 112, 156}, Rgb{96, 84, 136}, SmoothStep(195, 240, y));
    return Add(p, SunGlow(x, y, 0.35f));
  });
  FillBelow(c, PeakRidge, [](float x, float y) {
    // The sun is low on the left: the left face is lit, the right in shadow.
    const float lit = SmoothStep(18, -26, x - kPeakX + (y - kPeakY) * 0.08f);
    // Gullies run straight down the slopes from the summit.
    const float angle = std::atan2(x - kPeakX, y - kPeakY + 40);
    // The angle is taken from a point 40 pixels above the summit, so it is constant along lines
    // running down the slope. The noise changes fast across the angle and slowly with y, which
    // draws it out into gullies.
    const float gully = 0.86f + 0.2f * Fbm(angle * 28, (y - kPeakY) / 30, 3, 9);
    const Rgb rock = Scale(Mix(Rgb{58, 62, 112}, Rgb{156, 112, 150}, lit), gully);
    const float snowLine =
        146 + 12 * Fbm(x / 12, 1, 3, 17) + 20 * SmoothStep(0.58f, 0.85f, Fbm(angle * 40, 2, 2, 19));
    const float snow = 1 - SmoothStep(snowLine - 3, snowLine + 3, y);
    const Rgb snowColour =
        Mix(Rgb{146, 156, 206}, Rgb{255, 228, 218}, lit * (0.85f + 0.15f * gully));
    Rgb p = Mix(rock, snowColour, snow);
    // Morning haze gathers at the foot.
    p = Mix(p, Rgb{170, 124, 156}, 0.65f * SmoothStep(175, 240, y));
    return Add(p, SunGlow(x, y, 0.25f));
  });
}

void PaintHillsAndFields(Canvas& c) {
  FillBelow(c, HillRidge, [](float x, float y) {
    const Rgb p = Mix(Rgb{52, 70, 78}, Rgb{26, 44, 44}, SmoothStep(232, 262, y));
    return Add(p, SunGlow(x, y, 0.2f));
  });
  // Terraced winter fields in perspective, sampled 3 × 3 per pixel so the distant rows stay clean.
  static const Rgb crops[] = {
      {104, 134, 74}, {172, 152, 96}, {132, 108, 78}, {120, 150, 92}, {188, 170, 118}};
  for (int y = 250; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Rgb sum{};
      float covered = 0;
      for (int s = 0; s < 9; ++s) {
        const float fx = x + (s % 3 + 0.5f) / 3, fy = y + (s / 3 + 0.5f) / 3;
        const float edge = 252 + 5 * std::sin(fx / 70) + 4 * Fbm(fx / 30, 9, 2, 51);
        if (fy < edge) continue;
        // fy is above 250 here, so the divisor stays above 12. z is 1 at y 308 and 2 at y 273:
        // rows of equal depth crowd together towards the horizon, and parcels 48 pixels wide at y
        // 308 are 24 wide at y 273.
        const float z = 70 / (fy - 238);  // distance into the picture
        const float row = z / 0.42f + 0.35f * std::sin(fx / 80);
        const int band = static_cast<int>(std::floor(row));
        const float u = (fx - 240) * z / 48 + band * 0.37f;
        const int parcel = static_cast<int>(std::floor(u));
        // parcel is negative on the left, down to about -29, which the factor makes -377. Adding
        // 1000 keeps the sum positive, so the unsigned remainder follows one pattern across the
        // picture.
        const unsigned pick = static_cast<unsigned>(band * 7 + parcel * 13 + 1000) % 5;
        Rgb p = crops[pick];
        p = Scale(p, 0.9f + 0.1f * std::sin(u * 40));  // furrows
        const float r = row - band, q = u - parcel;
        if (r < 0.07f || q < 0.04f) p = Mix(p, Rgb{70, 78, 56}, 0.7f);  // hedges and paths
        p = Scale(p, 0.55f + 0.45f * SmoothStep(250, 330, fy));         // far rows lie in shade
        p = Add(p, SunGlow(fx, fy, 0.35f));
        // The stream carries the sunrise down to the front.
        const float dist = std::fabs(fx - RiverCentre(fy)) - RiverHalfWidth(fy);
        if (dist < 0) {
          const float shimmer = 0.94f + 0.06f * std::sin(fy * 2.3f + fx * 0.4f);
          p = Scale(Mix(Rgb{255, 206, 150}, Rgb{118, 128, 196}, SmoothStep(250, 350, fy)), shimmer);
        } else if (dist < 1.5f) {
          p = Mix(p, Rgb{60, 66, 50}, 0.6f);
        }
        sum = Add(sum, p);
        covered += 1;
      }
      // The colour is averaged over the covered samples alone and the coverage goes into the
      // blend: six of nine give the full colour at weight 0.67, so the edge does not darken.
      if (covered > 0) c.Blend(x, y, Scale(sum, 1 / covered), covered / 9);
    }
}

void PaintPine(Canvas& c, float baseX, float baseY, float height) {
  const float trunkW = height * 0.035f;
  const Rgb dark{18, 36, 34}, lit{52, 74, 58};
  c.FillShape(
      baseX - trunkW, baseY - height * 0.25f, baseX + trunkW, baseY,
      [&](float x, float) { return std::fabs(x - baseX) < trunkW; },
      [](float, float) {
        return Rgb{40, 30, 28};
      });
  for (int tier = 0; tier < 5; ++tier) {
    // Tiers start 0.16 of the height apart but are 0.3 tall, so each overlaps the one above. At
    // height 170 that is a step of 27.2 and a tier of 51.
    const float top = baseY - height + tier * height * 0.16f;
    const float bottom = top + height * 0.3f;
    const float half = height * (0.12f + 0.06f * tier);
    c.FillShape(
        baseX - half, top, baseX + half, bottom,
        [&](float x, float y) {
          const float t = (y - top) / (bottom - top);
          const float droop = 0.12f * std::sin(t * 3.14159f);
          return std::fabs(x - baseX) <
                 half * (t + droop) * (0.9f + 0.1f * Noise(x / 2, y / 2, 61));
        },
        [&](float x, float) { return Mix(dark, lit, SmoothStep(0.0f, -half, x - baseX) * 0.7f); });
  }
}

void PaintBird(Canvas& c, float bx, float by, float span) {
  c.FillShape(
      bx - span, by - span, bx + span, by + span,
      [&](float x, float y) {
        const float t = std::fabs(x - bx) / span;
        if (t >= 1) return false;
        // Each wing arches up between body and tip, and the tip ends a little below the body: for
        // a span of 7, about 2.6 pixels above `by` halfway out and 1.05 below it at the end.
        const float wing = by - span * 0.45f * std::sin(t * 3.14159f) + span * 0.15f * t;
        return std::fabs(y - wing) < 0.25f + 0.9f * (1 - t);
      },
      [](float, float) {
        return Rgb{40, 30, 60};
      });
}

}  // namespace

Canvas MakeLandscape() {
  Canvas c(kW, kH);
  // Has to come first, as it sets every pixel and would wipe out anything painted before it.
  PaintSky(c);
  PaintMountains(c);
  PaintHillsAndFields(c);
  PaintBird(c, 186, 150, 7);
  PaintBird(c, 204, 140, 5.5f);
  PaintBird(c, 172, 134, 4.5f);
  // The pines' bases lie below the bottom edge at 360, so the picture cuts them off and they read
  // as the nearest things in it.
  PaintPine(c, 26, 372, 170);
  PaintPine(c, 70, 368, 118);
  PaintPine(c, 462, 370, 136);
  return c;
}

}  // namespace cardgen
