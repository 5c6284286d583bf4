/*
 * Runs a colour function over each pixel of an in-memory 24-bit bitmap and takes the bytes it
 * saves to a stream, which PictureResource hands to a named, owned bitmap resource.
 */
#include "korvane/draw/picture_resource.h"

#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"

namespace KorvaneDrawSystem {

std::vector<std::uint8_t> PictureBmp(int width, int height, const PictureFunction& rgb) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = rgb(x, y);
      // A 24-bit row holds blue, green, red in that order, so 0x112233 is stored as 33 22 11; bits
      // 24 to 31 are dropped.
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
  }
  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  return stream.Bytes();
}

std::unique_ptr<kvplatform::OwnedResource> PictureResource(const std::string& name, int width,
                                                           int height, const PictureFunction& rgb) {
  return std::make_unique<kvplatform::OwnedResource>(std::string(kvplatform::kResourceBitmap), name,
                                                     PictureBmp(width, height, rgb));
}

}  // namespace KorvaneDrawSystem
