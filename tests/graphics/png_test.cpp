/*
 * Encodes a small 15-bit bitmap and walks the PNG by fixed offsets through header, checksum,
 * inflated rows and end chunk.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png.h"

namespace {
std::uint32_t Be32(const std::uint8_t* p) {
  // The first byte is widened before the shift, since a value of 128 or more shifted by 24 would
  // overflow int.
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
}  // namespace

TEST(Png, EncodesAnyRasterAsRgb) {
  TBitmap b;
  b.SetPixelFormat(pf15bit);
  b.SetSize(3, 2);
  b.Canvas()->Pixels[0][0] = clRed;
  b.Canvas()->Pixels[2][1] = clWhite;
  const std::vector<std::uint8_t> png = kvgraphics::EncodePng(b.View());
  // 57 bytes is a PNG with empty image data: signature 8, IHDR 25, IDAT 12, IEND 12.
  ASSERT_GT(png.size(), 57u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(Be32(&png[8]), 13u);
  EXPECT_EQ(Be32(&png[16]), 3u);
  EXPECT_EQ(Be32(&png[20]), 2u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 2);  // RGB
  EXPECT_EQ(Be32(&png[29]), crc32(0, &png[12], 17));
  const std::uint32_t idatLength = Be32(&png[33]);
  ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
  // Each row is a filter byte and three RGB pixels, 10 bytes.
  std::vector<std::uint8_t> raw(2 * 10);
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, &png[41], idatLength), Z_OK);
  ASSERT_EQ(rawSize, 20u);
  EXPECT_EQ(raw[0], 0);  // filter
  EXPECT_EQ(raw[1], 255);
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[3], 0);
  EXPECT_EQ(raw[10 + 1 + 6], 255);
  EXPECT_EQ(raw[10 + 1 + 8], 255);
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}
