#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/pixel_codec.h"

namespace {

// A smooth picture with a sharp block, the kind JPEG keeps well.
void Paint(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(64, 48);
  for (int y = 0; y < 48; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < 64; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 4);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
      row[3 * x + 2] = static_cast<std::uint8_t>(255 - x * 2);
    }
  }
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect(16, 16, 32, 32));
}

std::vector<std::uint8_t> Encode(const TBitmap& b, bool progressive) {
  TJPEGImage jpeg;
  jpeg.Assign(b);
  jpeg.ProgressiveEncoding = progressive;
  jpeg.CompressionQuality = 95;
  TMemoryStream out;
  jpeg.SaveToStream(out);
  return out.Bytes();
}

void Decode(TJPEGImage& jpeg, const std::vector<std::uint8_t>& bytes) {
  TMemoryStream in(bytes);
  jpeg.LoadFromStream(in);
}

bool HasMarker(const std::vector<std::uint8_t>& b, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == marker) return true;
  return false;
}

}  // namespace

TEST(Jpeg, BaselineAndProgressiveRoundTrip) {
  TBitmap original;
  Paint(original);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const std::vector<std::uint8_t> bytes = Encode(original, progressive);
    EXPECT_EQ(HasMarker(bytes, 0xC2), progressive);  // progressive frame header
    EXPECT_EQ(HasMarker(bytes, 0xC0), !progressive);  // baseline frame header
    TJPEGImage jpeg;
    Decode(jpeg, bytes);
    EXPECT_EQ(jpeg.Progressive(), progressive);
    TBitmap back;
    back.Assign(jpeg);
    ASSERT_EQ(back.Width(), 64);
    ASSERT_EQ(back.Height(), 48);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    long long error = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const TRgb a = kvgraphics::ReadRgb(original.View(), x, y);
        const TRgb c = kvgraphics::ReadRgb(back.View(), x, y);
        error += std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b);
      }
    EXPECT_LT(error / (64 * 48 * 3), 4);
    EXPECT_EQ(back.Canvas()->Pixels[24][24] & 0xF0F0F0, 0xF0F0F0);  // the white block
    // A loaded JPEG saves its own bytes again.
    TMemoryStream again;
    jpeg.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), bytes);
  }
}

TEST(Jpeg, CorruptDataRaisesAndNothingLeaks) {
  TBitmap original;
  Paint(original);
  const std::vector<std::uint8_t> good = Encode(original, true);
  auto expectRefused = [](const std::vector<std::uint8_t>& bytes, const char* what) {
    TJPEGImage jpeg;
    try {
      Decode(jpeg, bytes);
      ADD_FAILURE() << what << " loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind("JPEG error: ", 0), 0u) << e.Message();
    }
    EXPECT_TRUE(jpeg.Empty()) << what;
  };
  expectRefused({}, "empty");
  expectRefused({'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, "text");
  for (std::size_t n : {2ul, 20ul, good.size() / 3, good.size() / 2, good.size() - 10})
    expectRefused(std::vector<std::uint8_t>(good.begin(), good.begin() + n), "truncated");
  // Scrambled entropy-coded data after the headers.
  std::vector<std::uint8_t> scrambled = good;
  for (std::size_t i = scrambled.size() / 2; i < scrambled.size() - 2; i += 7) scrambled[i] ^= 0x5A;
  expectRefused(scrambled, "scrambled");
  // A frame header claiming a huge picture.
  std::vector<std::uint8_t> huge = good;
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC2) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  expectRefused(huge, "huge");
}

TEST(Jpeg, LoadsFromResourceAndDrawsOntoCanvases) {
  TBitmap original;
  Paint(original);
  kvplatform::OwnedResource res("JPEG", "LAND", Encode(original, true));
  TJPEGImage jpeg;
  jpeg.LoadFromResourceName("land");
  EXPECT_EQ(jpeg.Width(), 64);
  EXPECT_THROW(jpeg.LoadFromResourceName("SEA"), EResNotFound);

  TBitmap target;
  target.SetPixelFormat(pf16bit);
  target.SetSize(80, 60);
  target.Canvas()->Draw(10, 5, &jpeg);
  EXPECT_EQ(target.Canvas()->Pixels[0][0], clBlack);
  EXPECT_EQ(target.Canvas()->Pixels[34][29] & 0xF0F0F0, 0xF0F0F0);

  TPicture picture;
  picture.Assign(&jpeg);
  EXPECT_EQ(picture.Width(), 64);
  EXPECT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
  picture.Bitmap()->Assign(jpeg);
  EXPECT_EQ(picture.Bitmap()->PixelFormat(), pf24bit);
  EXPECT_EQ(picture.Height(), 48);
}
