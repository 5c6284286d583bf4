// Fuzz target of the JPEG reader: any bytes through TJPEGImage::LoadFromStream. libjpeg's fatal
// errors and corrupt-data warnings must come back as the reader's Exception, never end the
// process; a picture that loads must be within the bitmap limits and copy into a bitmap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/jpeg.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TJPEGImage jpeg;
  TBytesStream stream(std::span<const std::uint8_t>(data, size));
  try {
    jpeg.LoadFromStream(stream);
  } catch (const Exception& e) {
    kvfuzz::ExpectMessage(e.Message(), "JPEG error: ");
    if (jpeg.Width() != 0 || jpeg.Height() != 0)
      kvfuzz::Finding("a refused picture changed the image");
    return 0;
  }
  const int w = jpeg.Width(), h = jpeg.Height();
  if (w <= 0 || h <= 0 || w > kvgraphics::kMaxBitmapSide || h > kvgraphics::kMaxBitmapSide ||
      std::int64_t{w} * h > kvgraphics::kMaxBitmapPixels)
    kvfuzz::Finding("loaded a picture of " + std::to_string(w) + " x " + std::to_string(h));
  TBitmap copy;
  copy.Assign(jpeg);
  if (copy.Width() != w || copy.Height() != h) kvfuzz::Finding("the bitmap copy lost its size");
  return 0;
}
