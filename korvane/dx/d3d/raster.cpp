// Triangle setup and the walk over rows: fixed-point edge functions decide coverage exactly,
// float plane equations carry the attributes to each span's first pixel.
#include "korvane/dx/d3d/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvane/dx/d3d/pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvd3d::detail {
namespace {

constexpr int kSubBits = 8;  // sub-pixel bits of vertex positions
constexpr float kSub = 256.0f;
constexpr float kLimit = 2097152.0f;  // |coordinate| below 2^21 pixels

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

bool Masks(const DDPIXELFORMAT& f, DWORD bits, DWORD r, DWORD g, DWORD b) {
  return (f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == bits && f.dwRBitMask == r &&
         f.dwGBitMask == g && f.dwBBitMask == b;
}

}  // namespace

bool TargetFormatOf(const DDPIXELFORMAT& f, TargetFormat& out) {
  if (Masks(f, 16, 0x7C00, 0x03E0, 0x001F)) out = TargetFormat::R5G5B5;
  else if (Masks(f, 16, 0xF800, 0x07E0, 0x001F)) out = TargetFormat::R5G6B5;
  else if (Masks(f, 24, 0xFF0000, 0xFF00, 0xFF)) out = TargetFormat::R8G8B8;
  else if (Masks(f, 32, 0xFF0000, 0xFF00, 0xFF)) out = TargetFormat::X8R8G8B8;
  else return false;
  return true;
}

bool DepthFormatOf(const DDPIXELFORMAT& f, DepthFormat& out) {
  if (!(f.dwFlags & DDPF_ZBUFFER)) return false;
  if (f.dwRGBBitCount == 16 && f.dwGBitMask == 0xFFFF) out = DepthFormat::D16;
  else if (f.dwRGBBitCount == 32 && f.dwGBitMask == 0xFFFFFF00u) out = DepthFormat::D24X8;
  else return false;
  return true;
}

bool TexelFormatOf(const DDPIXELFORMAT& f, TexelFormat& out) {
  const bool alpha = (f.dwFlags & DDPF_ALPHAPIXELS) != 0;
  const DWORD a = alpha ? f.dwRGBAlphaBitMask : 0;
  if (Masks(f, 16, 0x7C00, 0x03E0, 0x001F) && a == 0x8000) out = TexelFormat::A1R5G5B5;
  else if (Masks(f, 16, 0x7C00, 0x03E0, 0x001F) && a == 0) out = TexelFormat::X1R5G5B5;
  else if (Masks(f, 16, 0xF800, 0x07E0, 0x001F) && a == 0) out = TexelFormat::R5G6B5;
  else if (Masks(f, 16, 0x0F00, 0x00F0, 0x000F) && a == 0xF000) out = TexelFormat::A4R4G4B4;
  else if (Masks(f, 32, 0xFF0000, 0xFF00, 0xFF) && a == 0xFF000000u) out = TexelFormat::A8R8G8B8;
  else if (Masks(f, 32, 0xFF0000, 0xFF00, 0xFF) && a == 0) out = TexelFormat::X8R8G8B8;
  else return false;
  return true;
}

namespace {

// Edge i of a triangle runs from corner i to corner i + 1; E(P) = dx · (Py − Ya) − dy · (Px − Xa)
// is positive inside. On an edge, a pixel belongs to the triangle when the edge is a top edge
// (horizontal, the triangle below it) or a left edge. For a non-horizontal edge the covered
// columns of row py end at f(py) = floor((C − t) / |D|) with C = dx · (PY − Ya) + dy · Xa,
// D = 256 · dy and t the threshold: the last column when dy > 0, minus the first when dy < 0.
// C grows by 256 · dx a row, so f steps by a fixed quotient and remainder, exactly, without a
// division per row.
struct Edge {
  bool horizontal, left;
  std::int64_t c, step;  // horizontal edges: C − t and its step per row
  std::int64_t q, r, den, qs, rs;
};

void InitEdges(const TriangleSetup& t, std::int64_t row, Edge (&edges)[3]) {
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    Edge& e = edges[i];
    const std::int64_t dx = t.X[j] - t.X[i], dy = t.Y[j] - t.Y[i];
    const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    const std::int64_t c = dx * ((row << kSubBits) - t.Y[i]) + dy * t.X[i] - (topLeft ? 0 : 1);
    e.horizontal = dy == 0;
    e.left = dy < 0;
    e.c = c;
    e.step = dx << kSubBits;
    if (!e.horizontal) {
      e.den = (dy < 0 ? -dy : dy) << kSubBits;
      e.q = FloorDiv(c, e.den);
      e.r = c - e.q * e.den;
      e.qs = FloorDiv(e.step, e.den);
      e.rs = e.step - e.qs * e.den;
    }
  }
}

}  // namespace

bool SetupTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                   const ScreenVertex& c, TriangleSetup& out) {
  const ScreenVertex* v[3] = {&a, &b, &c};
  for (const ScreenVertex* p : v)
    if (!(std::fabs(p->x) < kLimit && std::fabs(p->y) < kLimit)) return false;  // also NaN
  std::int64_t* X = out.X;
  std::int64_t* Y = out.Y;
  for (int i = 0; i < 3; ++i) {
    X[i] = RoundToInt(v[i]->x * kSub);
    Y[i] = RoundToInt(v[i]->y * kSub);
  }
  std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  // Positive area: clockwise on the screen (y grows downwards).
  if ((ctx.cull == D3DCULL_CCW && area < 0) || (ctx.cull == D3DCULL_CW && area > 0)) return false;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }

  // Rows and columns of pixel centres inside the bounding box and the clip rectangle.
  const std::int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const std::int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  out.left = std::max<std::int64_t>((minX + 255) >> kSubBits, ctx.clip.left);
  out.right = std::min<std::int64_t>(maxX >> kSubBits, ctx.clip.right - 1);
  out.top = std::max<std::int64_t>((minY + 255) >> kSubBits, ctx.clip.top);
  out.bottom = std::min<std::int64_t>(maxY >> kSubBits, ctx.clip.bottom - 1);
  if (out.left > out.right || out.top > out.bottom) return false;

  // Attribute planes over pixel coordinates, from the snapped corners.
  const int attrs = ctx.ps.attributes;
  float val[3][kMaxAttrs];
  out.perspective = ctx.perspective && !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
  bool constant = true;
  for (int k = 0; k < 4; ++k)
    constant =
        constant && v[0]->diffuse[k] == v[1]->diffuse[k] && v[1]->diffuse[k] == v[2]->diffuse[k];
  for (int k = 0; k < 3; ++k)
    constant = constant && v[0]->specular[k] == v[1]->specular[k] &&
               v[1]->specular[k] == v[2]->specular[k];
  out.constant = constant;
  for (int i = 0; i < 3; ++i) {
    const ScreenVertex& s = *v[i];
    const float q = out.perspective ? s.rhw : 1.0f;
    float* o = val[i];
    o[kAttrZ] = s.z;
    o[kAttrQ] = s.rhw;
    for (int k = 0; k < 4; ++k) o[kAttrDiffuse + k] = constant ? s.diffuse[k] : s.diffuse[k] * q;
    for (int k = 0; k < 3; ++k) o[kAttrSpecular + k] = constant ? s.specular[k] : s.specular[k] * q;
    for (int set = 0; set < kMaxSets; ++set) {
      const int slot = ctx.setOf[set];
      if (slot < 0) continue;
      o[kAttrTex + 2 * slot] = s.tex[set][0] * q;
      o[kAttrTex + 2 * slot + 1] = s.tex[set][1] * q;
    }
  }
  out.x0 = static_cast<float>(X[0]) / kSub;
  out.y0 = static_cast<float>(Y[0]) / kSub;
  const float ex1 = static_cast<float>(X[1] - X[0]) / kSub,
              ey1 = static_cast<float>(Y[1] - Y[0]) / kSub;
  const float ex2 = static_cast<float>(X[2] - X[0]) / kSub,
              ey2 = static_cast<float>(Y[2] - Y[0]) / kSub;
  const float inv =
      static_cast<float>(static_cast<double>(kSub) * kSub / static_cast<double>(area));
  for (int k = 0; k < attrs; ++k) {
    const float d1 = val[1][k] - val[0][k], d2 = val[2][k] - val[0][k];
    out.dx[k] = (d1 * ey2 - d2 * ey1) * inv;
    out.dy[k] = (d2 * ex1 - d1 * ex2) * inv;
    out.base[k] = val[0][k];
  }
  if (constant)
    for (int k = kAttrDiffuse; k < kAttrSpecular + 3; ++k) out.dx[k] = out.dy[k] = 0;
  out.shade = ctx.span;
  out.ctx = &ctx;
  out.clear = nullptr;
  return true;
}

void ClearRows(const ClearCommand& c, std::int64_t from, std::int64_t to) {
  from = std::max<std::int64_t>(from, c.rect.top);
  to = std::min<std::int64_t>(to, c.rect.bottom - 1);
  const auto left = static_cast<std::size_t>(c.rect.left);
  const auto width = static_cast<std::size_t>(c.rect.right - c.rect.left);
  std::uint32_t pixel32 = 0;
  std::uint16_t pixel16 = 0;
  std::memcpy(&pixel32, c.sample, 4);
  std::memcpy(&pixel16, c.sample, 2);
  for (std::int64_t y = from; y <= to; ++y) {
    if (c.bits) {
      std::uint8_t* row = c.bits + c.pitch * y + static_cast<std::size_t>(c.bytes) * left;
      if (c.bytes == 4) {
        std::fill_n(reinterpret_cast<std::uint32_t*>(row), width, pixel32);
      } else if (c.bytes == 2) {
        std::fill_n(reinterpret_cast<std::uint16_t*>(row), width, pixel16);
      } else {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, c.sample, 3);
      }
    }
    if (c.zbits) {
      std::uint8_t* row = c.zbits + c.zpitch * y;
      if (c.depth == DepthFormat::D16) {
        std::fill_n(reinterpret_cast<std::uint16_t*>(row) + left, width,
                    static_cast<std::uint16_t>(c.z));
      } else {
        std::fill_n(reinterpret_cast<std::uint32_t*>(row) + left, width, c.z);
      }
    }
  }
}

void DrawRows(const TriangleSetup& t, std::int64_t from, std::int64_t to) {
  if (t.clear) {
    ClearRows(*t.clear, from, to);
    return;
  }
  from = std::max(from, t.top);
  to = std::min(to, t.bottom);
  if (from > to) return;
  const DrawContext& ctx = *t.ctx;
  {
    // The rows' pixels and depth words are asked of the cache all at once, before the first
    // span needs them: each row of a small triangle starts new cache lines of both buffers,
    // which would otherwise be waited for one row after another. Longer spans are fetched
    // ahead by the processor itself.
    constexpr std::int64_t kPrefetchRows = 32;
    const PixelState& ps = ctx.ps;
    const std::ptrdiff_t bytes = ps.target == TargetFormat::X8R8G8B8 ? 4
                                 : ps.target == TargetFormat::R8G8B8 ? 3
                                                                     : 2;
    const std::ptrdiff_t zbytes = ps.depth == DepthFormat::D16 ? 2 : 4;
    for (std::int64_t py = from; py <= std::min(to, from + kPrefetchRows - 1); ++py) {
      const std::uint8_t* row = ps.bits + ps.pitch * py;
      __builtin_prefetch(row + bytes * t.left, 1);
      __builtin_prefetch(row + bytes * t.right, 1);
      if (ps.zbits) {
        const std::uint8_t* zrow = ps.zbits + ps.zpitch * py;
        __builtin_prefetch(zrow + zbytes * t.left, 1);
        __builtin_prefetch(zrow + zbytes * t.right, 1);
      }
    }
  }
  Edge edges[3];
  InitEdges(t, from, edges);
  const int attrs = ctx.ps.attributes;
  Span span;
  span.perspective = t.perspective;
  span.constantColour = t.constant;
  span.dv = t.dx;
  for (std::int64_t py = from; py <= to; ++py) {
    std::int64_t lo = t.left, hi = t.right;
    for (Edge& e : edges) {
      if (e.horizontal) {
        if (e.c < 0) lo = hi + 1;
        e.c += e.step;
        continue;
      }
      if (e.left) {
        lo = std::max(lo, -e.q);
      } else {
        hi = std::min(hi, e.q);
      }
      // The carry without a branch: it follows the edge's slope, which no predictor guesses.
      e.q += e.qs;
      e.r += e.rs;
      const std::int64_t carry = e.r >= e.den ? 1 : 0;
      e.q += carry;
      e.r -= e.den & -carry;
    }
    if (lo > hi) continue;
    span.x = static_cast<int>(lo);
    span.y = static_cast<int>(py);
    span.count = static_cast<int>(hi - lo + 1);
    const float fx = static_cast<float>(lo) - t.x0, fy = static_cast<float>(py) - t.y0;
    int k = 0;
#if defined(__SSE2__)
    // Four attributes a round, each rounded as the line below rounds it.
    const __m128 vx = _mm_set1_ps(fx), vy = _mm_set1_ps(fy);
    for (; ctx.ps.vectors && k + 4 <= attrs; k += 4)
      _mm_storeu_ps(span.v + k, _mm_add_ps(_mm_add_ps(_mm_loadu_ps(t.base + k),
                                                      _mm_mul_ps(_mm_loadu_ps(t.dx + k), vx)),
                                           _mm_mul_ps(_mm_loadu_ps(t.dy + k), vy)));
#endif
    for (; k < attrs; ++k) span.v[k] = t.base[k] + t.dx[k] * fx + t.dy[k] * fy;
    t.shade(ctx.ps, span);
  }
}

}  // namespace kvd3d::detail
