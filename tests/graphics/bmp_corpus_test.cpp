// The public BMP suite: every good file shows the picture of the suite, every bad file is
// refused with the loader's message, the questionable ones load or are refused cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/core/exception.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/pixel_codec.h"
#include "tests/corpus.h"

namespace {

namespace fs = std::filesystem;

fs::path Suite(const char* folder) { return *kvtest::CorpusSuite("bmp") / folder; }

TRgb At(const TBitmap& b, int x, int y) { return kvgraphics::ReadRgb(b.View(), x, y); }

int Channel(TRgb a, TRgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

enum class Match {
  Exact,       // the same pixels as the reference
  Within8,     // 16-bit quantisation of the reference
  Close,       // a palette's approximation: mean channel difference small
  Grey,        // a grey-scale version: every pixel grey, many levels
  TwoColours,  // the reference's two-colour pattern in other colours
};

struct GoodFile {
  const char* name;
  const char* reference;
  Match match;
  int width = 127, height = 64;
};

const GoodFile kGood[] = {
    {"rgb24.bmp", "rgb24.bmp", Match::Exact},
    {"rgb24pal.bmp", "rgb24.bmp", Match::Exact},
    {"rgb32.bmp", "rgb24.bmp", Match::Exact},
    {"rgb32bf.bmp", "rgb24.bmp", Match::Exact},
    {"rgb32bfdef.bmp", "rgb24.bmp", Match::Exact},
    {"rgb16.bmp", "rgb24.bmp", Match::Within8},
    {"rgb16bfdef.bmp", "rgb24.bmp", Match::Within8},
    {"rgb16-565.bmp", "rgb24.bmp", Match::Within8},
    {"rgb16-565pal.bmp", "rgb24.bmp", Match::Within8},
    {"pal8.bmp", "rgb24.bmp", Match::Close},
    {"pal8-0.bmp", "pal8.bmp", Match::Exact},
    {"pal8os2.bmp", "pal8.bmp", Match::Exact},
    {"pal8rle.bmp", "pal8.bmp", Match::Exact},
    {"pal8topdown.bmp", "pal8.bmp", Match::Exact},
    {"pal8v4.bmp", "pal8.bmp", Match::Exact},
    {"pal8v5.bmp", "pal8.bmp", Match::Exact},
    {"pal8w124.bmp", "rgb24.bmp", Match::Close, 124, 61},
    {"pal8w125.bmp", "rgb24.bmp", Match::Close, 125, 62},
    {"pal8w126.bmp", "rgb24.bmp", Match::Close, 126, 63},
    {"pal8nonsquare.bmp", "rgb24.bmp", Match::Close, 127, 32},
    {"pal8gs.bmp", "rgb24.bmp", Match::Grey},
    {"pal4.bmp", "pal4.bmp", Match::Exact},
    {"pal4rle.bmp", "pal4.bmp", Match::Exact},
    {"pal4gs.bmp", "rgb24.bmp", Match::Grey},
    {"pal1.bmp", "pal1.bmp", Match::Exact},
    {"pal1wb.bmp", "pal1.bmp", Match::Exact},
    {"pal1bg.bmp", "pal1.bmp", Match::TwoColours},
};

void ExpectMatches(const GoodFile& f, const TBitmap& b, const TBitmap& ref) {
  ASSERT_EQ(b.Width(), f.width);
  ASSERT_EQ(b.Height(), f.height);
  // The non-square file stores every other row of the picture.
  const int rowStep = f.height == 32 ? 2 : 1;
  long long total = 0;
  std::set<int> greys;
  std::map<std::uint32_t, std::set<std::uint32_t>> pairs;  // reference colour -> colours here
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TRgb p = At(b, x, y), r = At(ref, x, std::min(y * rowStep, ref.Height() - 1));
      switch (f.match) {
        case Match::Exact: ASSERT_EQ(p, r) << x << "," << y; break;
        case Match::Within8: ASSERT_LE(Channel(p, r), 8) << x << "," << y; break;
        case Match::Close: total += Channel(p, r); break;
        case Match::Grey:
          ASSERT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
          greys.insert(p.r);
          break;
        case Match::TwoColours: pairs[RGB(r.r, r.g, r.b)].insert(RGB(p.r, p.g, p.b)); break;
      }
    }
  }
  if (f.match == Match::Close) {
    EXPECT_LT(total / (b.Width() * b.Height()), 32) << total / (b.Width() * b.Height());
  }
  if (f.match == Match::Grey) {
    EXPECT_GE(greys.size(), 8u);
  }
  if (f.match == Match::TwoColours) {
    ASSERT_EQ(pairs.size(), 2u);
    for (auto& [colour, here] : pairs) EXPECT_EQ(here.size(), 1u);
    EXPECT_NE(*pairs.begin()->second.begin(), *pairs.rbegin()->second.begin());
  }
}

// The tests of the suite skip when it is not there.
class BmpCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kvtest::CorpusSuite("bmp")) GTEST_SKIP() << kvtest::NoSuite("bmp");
  }
};

}  // namespace

TEST_F(BmpCorpus, GoodFilesShowTheSuitePicture) {
  std::map<std::string, TBitmap> refs;
  for (const char* name : {"rgb24.bmp", "pal8.bmp", "pal4.bmp", "pal1.bmp"})
    refs[name].LoadFromFile(Suite("g") / name);
  std::set<std::string> listed;
  for (const GoodFile& f : kGood) {
    SCOPED_TRACE(f.name);
    listed.insert(f.name);
    TBitmap b;
    ASSERT_NO_THROW(b.LoadFromFile(Suite("g") / f.name));
    ExpectMatches(f, b, refs[f.reference]);
  }
  for (const auto& e : fs::directory_iterator(Suite("g")))
    EXPECT_TRUE(listed.count(e.path().filename().string())) << "unchecked file " << e.path();
}

// Files of the bad set whose only fault is a header field no reader needs (the image-size field,
// resolutions, the file-size field, planes, a colour count beyond the palette held) load as
// viewers show them: the suite's 1-bit or 8-bit picture. Every other one is refused.
TEST_F(BmpCorpus, BadFilesAreRefusedUnlessOnlyAnUnneededFieldIsWrong) {
  const std::map<std::string, const char*> unneededFieldOnly = {
      {"badbitssize.bmp", "pal1.bmp"}, {"baddens1.bmp", "pal1.bmp"},
      {"baddens2.bmp", "pal1.bmp"},    {"badfilesize.bmp", "pal1.bmp"},
      {"badplanes.bmp", "pal1.bmp"},   {"badpalettesize.bmp", "pal8.bmp"}};
  std::map<std::string, TBitmap> refs;
  for (const char* name : {"pal1.bmp", "pal8.bmp"}) refs[name].LoadFromFile(Suite("g") / name);
  int files = 0, loaded = 0;
  for (const char* folder : {"b", "x"}) {
    for (const auto& e : fs::directory_iterator(Suite(folder))) {
      if (e.path().extension() != ".bmp") continue;
      ++files;
      TBitmap b;
      if (auto it = unneededFieldOnly.find(e.path().filename().string());
          it != unneededFieldOnly.end()) {
        SCOPED_TRACE(it->first);
        ASSERT_NO_THROW(b.LoadFromFile(e.path()));
        ExpectMatches({"", it->second, Match::Exact}, b, refs[it->second]);
        ++loaded;
        continue;
      }
      try {
        b.LoadFromFile(e.path());
        ADD_FAILURE() << e.path() << " loaded";
      } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message().rfind("Bitmap image is not valid: ", 0), 0u) << ex.Message();
      }
      EXPECT_TRUE(b.Empty());
    }
  }
  EXPECT_GE(files, 20);
  EXPECT_EQ(loaded, static_cast<int>(unneededFieldOnly.size()));
}

TEST_F(BmpCorpus, QuestionableFilesLoadOrAreRefusedCleanly) {
  int loaded = 0;
  for (const auto& e : fs::directory_iterator(Suite("q"))) {
    TBitmap b;
    try {
      b.LoadFromFile(e.path());
      ++loaded;
      EXPECT_EQ(b.Width(), 127) << e.path();
      EXPECT_EQ(b.Height(), 64) << e.path();
      At(b, 126, 63);  // every pixel is there to read
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message().rfind("Bitmap image is not valid: ", 0), 0u) << ex.Message();
    }
  }
  EXPECT_GE(loaded, 30);
}
