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

// A grey 8 × 8 progressive JPEG written by hand: a scan for the DC coefficient and one for each
// AC coefficient (64 scans), or with `refined` each of them in two successive-approximation
// passes (128 scans). Every scan codes zeros: one '0' bit, padded with ones.
std::vector<std::uint8_t> ManyScanJpeg(bool refined) {
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 1);  // quantisation table 0
  b.insert(b.end(), {0xFF, 0xC2, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});  // one component
  for (std::uint8_t tableClass : {0x00, 0x10}) {  // DC and AC table 0: the code '0' for symbol 0
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
    b.insert(b.end(), 16, 0);
  }
  auto scan = [&b](int first, int last, int high, int low) {
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, static_cast<std::uint8_t>(first),
                       static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(high << 4 | low),
                       0x7F});
  };
  for (int k = 0; k < 64; ++k) scan(k, k, 0, refined ? 1 : 0);
  if (refined)
    for (int k = 0; k < 64; ++k) scan(k, k, 1, 0);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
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

// Each scan of a progressive picture is a pass over all of it, so a small file of many tiny
// scans claiming a large picture would keep the decoder busy for minutes: past 100 scans, the
// picture is refused.
TEST(Jpeg, ScanCountIsBounded) {
  TJPEGImage jpeg;
  Decode(jpeg, ManyScanJpeg(false));
  EXPECT_TRUE(jpeg.Progressive());
  ASSERT_EQ(jpeg.Width(), 8);
  const TRgb grey = kvgraphics::ReadRgb(jpeg.Bitmap().View(), 3, 3);
  EXPECT_EQ(grey.r, 128);
  EXPECT_EQ(grey.g, 128);
  EXPECT_EQ(grey.b, 128);

  TJPEGImage refused;
  try {
    Decode(refused, ManyScanJpeg(true));
    ADD_FAILURE() << "128 scans loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "JPEG error: Too many scans (more than 100)");
  }
  EXPECT_TRUE(refused.Empty());
}
