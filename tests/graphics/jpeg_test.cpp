#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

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

// A grey progressive JPEG written by hand: for each component a scan for the DC coefficient and
// one for each AC coefficient up to `lastAc`, or with `refined` each of them in two
// successive-approximation passes. Every scan codes zeros: one '0' bit, padded with ones (a
// larger picture runs out of data in each scan, which the decoder fills with zeros).
struct ScanPlan {
  int side = 8;
  int components = 1;
  int lastAc = 63;
  bool refined = false;
  std::size_t padding = 0;  // bytes of a comment segment, to meet the data-to-size rule
};

std::vector<std::uint8_t> ManyScanJpeg(const ScanPlan& plan) {
  std::vector<std::uint8_t> b = {0xFF, 0xD8};
  if (plan.padding > 0) {
    const std::size_t len = plan.padding + 2;
    b.insert(b.end(),
             {0xFF, 0xFE, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
    b.insert(b.end(), plan.padding, 'x');
  }
  b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
  b.insert(b.end(), 64, 1);  // quantisation table 0
  const auto side = static_cast<std::uint8_t>(plan.side >> 8);
  const auto sideLow = static_cast<std::uint8_t>(plan.side);
  const auto n = static_cast<std::uint8_t>(plan.components);
  const std::uint8_t sofLength = static_cast<std::uint8_t>(8 + 3 * plan.components);
  b.insert(b.end(), {0xFF, 0xC2, 0x00, sofLength, 8, side, sideLow, side, sideLow, n});
  for (std::uint8_t c = 1; c <= n; ++c) b.insert(b.end(), {c, 0x11, 0});
  for (std::uint8_t tableClass : {0x00, 0x10}) {  // DC and AC table 0: the code '0' for symbol 0
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
    b.insert(b.end(), 16, 0);
  }
  auto scan = [&b](std::uint8_t component, int first, int last, int high, int low) {
    b.insert(b.end(),
             {0xFF, 0xDA, 0x00, 0x08, 1, component, 0x00, static_cast<std::uint8_t>(first),
              static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(high << 4 | low), 0x7F});
  };
  for (std::uint8_t c = 1; c <= n; ++c) {
    for (int k = 0; k <= plan.lastAc; ++k) scan(c, k, k, 0, plan.refined ? 1 : 0);
    if (plan.refined)
      for (int k = 0; k <= plan.lastAc; ++k) scan(c, k, k, 1, 0);
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A CMYK JPEG made with libjpeg: the left half cyan ink only, the right half half-strength
// black. With `adobe`, the marker that announces inverted values is written and the values are
// stored inverted, as image editors do; without it they are stored as they are.
std::vector<std::uint8_t> CmykJpeg(bool adobe) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 32;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_CMYK);
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(32 * 4);
  for (int x = 0; x < 32; ++x) {
    const unsigned char ink[4] = {static_cast<unsigned char>(x < 16 ? 255 : 0), 0, 0,
                                  static_cast<unsigned char>(x < 16 ? 0 : 128)};
    for (int i = 0; i < 4; ++i) row[4 * x + i] = adobe ? 255 - ink[i] : ink[i];
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace

TEST(Jpeg, BaselineAndProgressiveRoundTrip) {
  TBitmap original;
  Paint(original);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const std::vector<std::uint8_t> bytes = Encode(original, progressive);
    EXPECT_EQ(HasMarker(bytes, 0xC2), progressive);   // progressive frame header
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

TEST(Jpeg, DataLibjpegCannotDecodeIsRefusedAndLeavesTheImageEmpty) {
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
  for (std::size_t n : {2ul, 20ul})  // cut before the picture's header
    expectRefused(std::vector<std::uint8_t>(good.begin(), good.begin() + n), "truncated");
  // A frame header claiming a huge picture.
  std::vector<std::uint8_t> huge = good;
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC2) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  expectRefused(huge, "huge");
}

// Damaged files that viewers show are shown as libjpeg decodes them.
TEST(Jpeg, DamagedDataIsShownAsLibjpegDecodesIt) {
  TBitmap original;
  Paint(original);
  const std::vector<std::uint8_t> good = Encode(original, false);
  TJPEGImage reference;
  Decode(reference, good);
  auto same = [&](const TJPEGImage& j, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 64; ++x) {
        const TRgb a = kvgraphics::ReadRgb(j.Bitmap().View(), x, y);
        const TRgb b = kvgraphics::ReadRgb(reference.Bitmap().View(), x, y);
        if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
      }
    return true;
  };

  // Junk between two segments, as some writers leave after their metadata.
  std::vector<std::uint8_t> junk = good;
  const std::size_t app0End = 4 + (std::size_t{junk[4]} << 8 | junk[5]);
  junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(app0End), {0x12, 0x34, 0x56});
  TJPEGImage withJunk;
  Decode(withJunk, junk);
  EXPECT_TRUE(same(withJunk, 48));

  // No end marker.
  TJPEGImage noEnd;
  Decode(noEnd, std::vector<std::uint8_t>(good.begin(), good.end() - 2));
  EXPECT_TRUE(same(noEnd, 48));

  // Cut in half: the rows that arrived are kept.
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
  const std::size_t half = sos + (good.size() - sos) / 2;
  TJPEGImage cut;
  Decode(cut, std::vector<std::uint8_t>(good.begin(), good.begin() + half));
  ASSERT_EQ(cut.Width(), 64);
  ASSERT_EQ(cut.Height(), 48);
  EXPECT_TRUE(same(cut, 8));
  EXPECT_FALSE(same(cut, 48));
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
// scans claiming a large picture would keep the decoder busy for minutes: past 100 scans, or past
// 2^31 coefficients visited by all the scans together, the picture is refused.
TEST(Jpeg, ScanCountIsBounded) {
  TJPEGImage jpeg;
  Decode(jpeg, ManyScanJpeg({}));
  EXPECT_TRUE(jpeg.Progressive());
  ASSERT_EQ(jpeg.Width(), 8);
  const TRgb grey = kvgraphics::ReadRgb(jpeg.Bitmap().View(), 3, 3);
  EXPECT_EQ(grey.r, 128);
  EXPECT_EQ(grey.g, 128);
  EXPECT_EQ(grey.b, 128);

  TJPEGImage refused;
  try {
    Decode(refused, ManyScanJpeg({.refined = true}));
    ADD_FAILURE() << "128 scans loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "JPEG error: Too many scans (more than 100)");
  }
  EXPECT_TRUE(refused.Empty());
}

TEST(Jpeg, ScansOfAHugePictureAreBoundedInTheirTotalWork) {
  TJPEGImage refused;
  try {
    Decode(refused, ManyScanJpeg({.side = 4096, .components = 3, .lastAc = 14, .padding = 4096}));
    ADD_FAILURE() << "45 scans of 4096 x 4096 x 3 loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("JPEG error: Too much work (43 scans of a 4096 x 4096 picture)", 0),
              0u)
        << e.Message();
  }
  EXPECT_TRUE(refused.Empty());
}

TEST(Jpeg, CmykPicturesComeOutAsRgbInvertedOrNot) {
  for (bool adobe : {false, true}) {
    TJPEGImage jpeg;
    Decode(jpeg, CmykJpeg(adobe));
    ASSERT_EQ(jpeg.Width(), 32) << adobe;
    const TRgb cyan = kvgraphics::ReadRgb(jpeg.Bitmap().View(), 4, 8);
    const TRgb grey = kvgraphics::ReadRgb(jpeg.Bitmap().View(), 28, 8);
    EXPECT_LE(cyan.r, 2) << adobe;
    EXPECT_GE(cyan.g, 253) << adobe;
    EXPECT_GE(cyan.b, 253) << adobe;
    for (int v : {grey.r, grey.g, grey.b}) EXPECT_NEAR(v, 127, 2) << adobe;
  }
}

TEST(Jpeg, AFileThatCannotBeReadIsNamedInTheMessage) {
  const std::string path = ::testing::TempDir() + "kv-not-a-picture.jpg";
  {
    TMemoryStream text(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
    text.SaveToFile(path);
  }
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromFile(path);
    ADD_FAILURE() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("JPEG error: ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("(file: " + path + ")"), std::string::npos) << e.Message();
  }
  std::remove(path.c_str());
}
