// Fuzz target of the BMP reader: any bytes through TBitmap::LoadFromStream. A refusal must carry
// the reader's message and leave the bitmap as it was; a picture that loads must be within the
// reader's limits and, up to a quarter of a million pixels, come back unchanged from the BMP
// writer and convert to 24 bits (every pixel read through its palette or masks).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/pixel_codec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kRefusal = "Bitmap image is not valid: ";
constexpr std::int64_t kCheckedPixels = 1 << 18;

bool SameColours(const RasterPixels& a, const RasterPixels& b) {
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x) {
      const TRgb p = kvgraphics::ReadRgb(a, x, y), q = kvgraphics::ReadRgb(b, x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

void CheckLoaded(TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0 || w > kvgraphics::kMaxBitmapSide || h > kvgraphics::kMaxBitmapSide ||
      std::int64_t{w} * h > kvgraphics::kMaxBitmapPixels)
    kvfuzz::Finding("loaded a picture of " + std::to_string(w) + " x " + std::to_string(h));

  // Tiny RLE files can claim millions of pixels; checking every pixel of those would slow the
  // fuzzer down a hundredfold while taking the same paths as smaller pictures.
  if (std::int64_t{w} * h > kCheckedPixels) return;
  TMemoryStream saved;
  bitmap.SaveToStream(saved);
  saved.SetPosition(0);
  TBitmap again;
  try {
    again.LoadFromStream(saved);
  } catch (const Exception& e) {
    kvfuzz::Finding("the writer's copy is refused: " + e.Message());
  }
  if (again.Width() != w || again.Height() != h || !SameColours(bitmap.View(), again.View()))
    kvfuzz::Finding("the writer's copy differs from the picture");

  bitmap.SetPixelFormat(pf24bit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetSize(3, 2);
  TBytesStream stream(std::span<const std::uint8_t>(data, size));
  try {
    bitmap.LoadFromStream(stream);
  } catch (const Exception& e) {
    kvfuzz::ExpectMessage(e.Message(), kRefusal);
    if (bitmap.Width() != 3 || bitmap.Height() != 2 || bitmap.PixelFormat() != pf8bit)
      kvfuzz::Finding("a refused picture changed the bitmap");
    return 0;
  }
  CheckLoaded(bitmap);
  return 0;
}
