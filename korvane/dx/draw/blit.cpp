/*
 * Fills, copies and scales blocks of raw pixels of one to four bytes. The public functions drop
 * empty rectangles, and ByPixelSize turns the run-time pixel size into a template argument, so the
 * row loops are compiled for a fixed size. StretchPixels passes an unscaled request on to
 * CopyPixels, which moves whole rows unless a key forces a test of each pixel. Bounds and formats
 * are not compared here: the destination's pixel size also governs how source pixels are read.
 */
#include "korvane/dx/draw/blit.h"

#include <cstring>
#include <vector>

namespace kvddraw {
namespace {

// Sizes 1 and 3 are put together lowest byte first, so the bytes 10 20 30 (hex) give 0x302010. The
// memcpy allows for pixels at unaligned addresses.
template <int N>
inline std::uint32_t Load(const std::uint8_t* p) {
  if constexpr (N == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (N == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    std::uint32_t v = 0;
    for (int i = 0; i < N; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    return v;
  }
}

// Writes exactly N bytes and drops the higher bits of v; with 3-byte pixels the fourth byte
// already belongs to the next pixel.
template <int N>
inline void Store(std::uint8_t* p, std::uint32_t v) {
  if constexpr (N == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (N == 2) {
    const auto h = static_cast<std::uint16_t>(v);
    std::memcpy(p, &h, 2);
  } else {
    for (int i = 0; i < N; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Writes the top row pixel by pixel and then copies it over the others. The rectangle must not be
// empty: a negative width would become a huge size_t in the memcpy.
template <int N>
void FillRows(const PixelView& v, const RECT& r, std::uint32_t value) {
  const int w = r.right - r.left;
  std::uint8_t* first = v.At(r.left, r.top);
  for (int x = 0; x < w; ++x) Store<N>(first + x * N, value);
  for (int y = r.top + 1; y < r.bottom; ++y)
    std::memcpy(v.At(r.left, y), first, std::size_t(w) * N);
}

template <int N>
void CopyKeyed(const PixelView& dest, int dx, int dy, const PixelView& src, int sx, int sy, int w,
               int h, const SourceKey& key) {
  // The bounds are masked like the pixels, so unused bits cannot decide a match: with mask
  // 0x00FFFFFF, key 0xFF00FF00 matches pixel 0x1200FF00.
  const std::uint32_t lo = key.low & key.mask, hi = key.high & key.mask;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* d = dest.At(dx, dy + y);
    const std::uint8_t* s = src.At(sx, sy + y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = Load<N>(s + x * N);
      const std::uint32_t m = p & key.mask;
      if (m < lo || m > hi) Store<N>(d + x * N, p);
    }
  }
}

template <int N>
void StretchRows(const PixelView& dv, const RECT& dest, const RECT& clip, const PixelView& sv,
                 const RECT& source, const SourceKey* key) {
  // 64-bit values keep offset times size from overflowing before the division. dw and dh are not
  // zero, because a non-empty clip lies inside dest.
  const long long dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const long long sw = source.right - source.left, sh = source.bottom - source.top;
  // Source columns are worked out once for all rows. They count from dest.left, not clip.left, so
  // clipping does not shift the image: 2 columns stretched to 4 give 0, 0, 1, 1, and a clip
  // starting at 2 begins with column 1.
  std::vector<int> column(static_cast<std::size_t>(clip.right - clip.left));
  for (int x = clip.left; x < clip.right; ++x)
    column[x - clip.left] = static_cast<int>(source.left + (x - dest.left) * sw / dw);
  const std::uint32_t lo = key ? key->low & key->mask : 0, hi = key ? key->high & key->mask : 0;
  for (int y = clip.top; y < clip.bottom; ++y) {
    const int sy = static_cast<int>(source.top + (y - dest.top) * sh / dh);
    std::uint8_t* d = dv.At(clip.left, y);
    const std::uint8_t* srow = sv.At(0, sy);
    for (std::size_t i = 0; i < column.size(); ++i) {
      const std::uint32_t p = Load<N>(srow + std::ptrdiff_t{column[i]} * N);
      if (key) {
        const std::uint32_t m = p & key->mask;
        if (m >= lo && m <= hi) continue;
      }
      Store<N>(d + i * N, p);
    }
  }
}

template <class F>
void ByPixelSize(int bytes, F f) {
  switch (bytes) {
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: break;
  }
}

}  // namespace

void FillPixels(const PixelView& dest, const RECT& r, std::uint32_t value) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  ByPixelSize(dest.bytesPerPixel, [&](auto n) { FillRows<decltype(n)::value>(dest, r, value); });
}

void CopyPixels(const PixelView& dest, int dx, int dy, const PixelView& src, int sx, int sy, int w,
                int h, const SourceKey* key) {
  if (w <= 0 || h <= 0) return;
  if (!key) {
    const std::size_t bytes = std::size_t(w) * dest.bytesPerPixel;
    // Within one surface a copy downwards walks the rows from the bottom.
    const bool upward = dest.bits == src.bits && dy > sy;
    for (int i = 0; i < h; ++i) {
      const int y = upward ? h - 1 - i : i;
      std::memmove(dest.At(dx, dy + y), src.At(sx, sy + y), bytes);
    }
    return;
  }
  ByPixelSize(dest.bytesPerPixel, [&](auto n) {
    CopyKeyed<decltype(n)::value>(dest, dx, dy, src, sx, sy, w, h, *key);
  });
}

void StretchPixels(const PixelView& destView, const RECT& dest, const RECT& clip,
                   const PixelView& srcView, const RECT& source, const SourceKey* key) {
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  // With equal sizes the scaling is a plain shift. For dest.left 10, clip.left 15 and source.left
  // 100, copying starts at source column 105.
  if (dest.right - dest.left == source.right - source.left &&
      dest.bottom - dest.top == source.bottom - source.top) {
    CopyPixels(destView, clip.left, clip.top, srcView, source.left + (clip.left - dest.left),
               source.top + (clip.top - dest.top), clip.right - clip.left, clip.bottom - clip.top,
               key);
    return;
  }
  ByPixelSize(destView.bytesPerPixel, [&](auto n) {
    StretchRows<decltype(n)::value>(destView, dest, clip, srcView, source, key);
  });
}

}  // namespace kvddraw
