// Sprite sheets and drawing into the back surface: cell layouts, loading, clipping, kernels,
// WindDraw, ZoomDraw, DirectDraw and text.
#include <filesystem>

#include "korvane/draw/kernels/fastpath.h"
#include "tests/corpus.h"
#include "tests/draw/draw_fixture.h"

namespace drawtest {
namespace {

namespace Msg = KorvaneSystem::Messages::Draw;
namespace SurfaceMsg = KorvaneSystem::Messages::DrawSurface;
using KorvaneSystem::EKvDraw;
using KorvaneSystem::EKvDrawSurface;

template <class E, class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "no error";
}

class SpriteTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_->Init(nullptr);
  }
  // Back surface pixel (x, y) against what a 1:1 keyed copy of the gradient cell (cx, cy,
  // w × h) drawn at (x0, y0) must give on a cleared back surface.
  void ExpectCellAt(int x0, int y0, int cx, int cy, int w, int h) {
    for (int y = 0; y < draw_->Height(); ++y)
      for (int x = 0; x < draw_->Width(); ++x) {
        const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        const std::uint32_t want = inside ? Gradient(cx + x - x0, cy + y - y0) : 0;
        ASSERT_EQ(Back(x, y), want) << "at " << x << "," << y << " drawn at " << x0 << "," << y0;
      }
  }
};

TEST_F(SpriteTest, CellLayouts) {
  struct Layout {
    int bw, bh, cw, ch, columns, count;
  };
  const Layout layouts[] = {{256, 64, 32, 32, 8, 16},
                            {100, 50, 32, 32, 3, 3},
                            {40, 30, 0, 0, 1, 1},
                            {20, 20, 32, 8, 0, 0}};
  for (const Layout& l : layouts) {
    const std::string name = "sheet" + std::to_string(l.bw) + "x" + std::to_string(l.cw);
    AddBitmap(name, l.bw, l.bh);
    draw_->CreateSurface(name, name, l.cw, l.ch);
    const TKorvaneDrawSurface& s = *draw_->Surfaces().at(name);
    EXPECT_EQ(s.Columns, l.columns) << name;
    EXPECT_EQ(s.CellCount, l.count) << name;
    EXPECT_EQ(s.CellWidth, l.cw ? l.cw : l.bw) << name;
  }
  // Cell 9 of the 256 × 64 sheet starts at (32, 32).
  draw_->Draw(0, 0, "sheet256x32", 9, beNone, -1);
  ExpectCellAt(0, 0, 32, 32, 32, 32);
  // A sheet with no whole cell has no sprites at all.
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "sheet20x32", 0, beNone, -1); }),
            Text<EKvDraw>(Msg::NoSprite, "sheet20x32"));
}

TEST_F(SpriteTest, CreationRules) {
  AddBitmap("a", 8, 8);
  draw_->CreateSurface("a", "a", 4, 4);
  AddBitmap("b", 16, 16);
  draw_->CreateSurface("a", "b", 0, 0);  // the name exists: nothing changes, no error
  EXPECT_EQ(draw_->Surfaces().at("a")->CellCount, 4);
  EXPECT_EQ(draw_->Surfaces().at("a")->FileName, "a");

  // Neither resource nor file.
  EXPECT_EQ(ErrorOf<EKvDrawSurface>([&] { draw_->CreateSurface("m", "missing.bmp", 0, 0); }),
            Text<EKvDrawSurface>(SurfaceMsg::LoadFailed, "missing.bmp"));
  EXPECT_EQ(draw_->Surfaces().count("m"), 0u);
  // A bitmap without pixels is refused as unreadable (it would have no cells to count).
  AddBitmap("empty", 0, 8);
  EXPECT_EQ(ErrorOf<EKvDrawSurface>([&] { draw_->CreateSurface("e", "empty", 0, 0); }),
            Text<EKvDrawSurface>(SurfaceMsg::LoadFailed, "empty"));
  // A negative cell size is refused before any surface is made.
  EXPECT_EQ(ErrorOf<EKvDrawSurface>([&] { draw_->CreateSurface("n", "b", -4, 4); }),
            Text<EKvDrawSurface>(SurfaceMsg::CreateFailed, "b"));
  // Surface and device-context failures.
  kvplatform::FailNext("ddraw.CreateSurface");
  EXPECT_EQ(ErrorOf<EKvDrawSurface>([&] { draw_->CreateSurface("c", "b", 0, 0); }),
            Text<EKvDrawSurface>(SurfaceMsg::CreateFailed, "b"));
  kvplatform::FailNext("ddraw.GetDC");
  EXPECT_EQ(ErrorOf<EKvDrawSurface>([&] { draw_->CreateSurface("c", "b", 0, 0); }),
            Text<EKvDrawSurface>(SurfaceMsg::TransferFailed, "b"));
  EXPECT_EQ(draw_->Surfaces().size(), 1u);

  // A resource wins over a file of the same name.
  const std::string file = ::testing::TempDir() + "/kvdraw_both.bmp";
  TMemoryStream(PictureBmp(2, 2, [](int, int) { return 0x0000FFu; })).SaveToFile(file);
  draw_->CreateSurface("file", file, 0, 0);
  EXPECT_EQ(PixelOf(draw_->Surfaces().at("file")->Surface.get(), 0, 0), 0x0000FFu);
  AddBitmap(file, 2, 2, [](int, int) { return 0x00FF00u; });
  draw_->CreateSurface("res", file, 0, 0);
  EXPECT_EQ(PixelOf(draw_->Surfaces().at("res")->Surface.get(), 0, 0), 0x00FF00u);
  std::filesystem::remove(file);

  draw_->DeleteSurface("absent");
  draw_->DeleteSurface("a");
  EXPECT_EQ(draw_->Surfaces().count("a"), 0u);
  draw_->DeleteAllSurface();
  EXPECT_TRUE(draw_->Surfaces().empty());
}

TEST_F(SpriteTest, DrawClipsAtEveryEdge) {
  AddBitmap("s", 32, 32);
  draw_->CreateSurface("s", "s", 0, 0);
  const int W = draw_->Width(), H = draw_->Height();
  struct At {
    int x, y;
  };
  for (const At at :
       {At{-10, 5}, At{W - 1, 7}, At{W - 20, H - 3}, At{3, -31}, At{-31, -31}, At{100, 100}}) {
    draw_->Update();  // clears the back surface
    draw_->Draw(at.x, at.y, "s", 0, beNone, -1);
    ExpectCellAt(at.x, at.y, 0, 0, 32, 32);
  }
  // Wholly outside: nothing drawn, no error.
  draw_->Update();
  for (const At at : {At{W, 0}, At{-32, 0}, At{0, H}, At{0, -32}})
    draw_->Draw(at.x, at.y, "s", 0, beAlpha, -1);
  ExpectCellAt(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "s", 1, beNone, -1); }),
            Text<EKvDraw>(Msg::NoSprite, "s"));
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "s", -1, beNone, -1); }),
            Text<EKvDraw>(Msg::NoSprite, "s"));
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "zz", 0, beNone, -1); }),
            Text<EKvDraw>(Msg::NoSurface, "zz"));
}

TEST_F(SpriteTest, KernelDrawsUseTheClippedRectangle) {
  AddBitmap("s", 32, 32);
  draw_->CreateSurface("s", "s", 0, 0);
  FillSurface(draw_->BackSurface(), [](int, int) { return 0x00808080u; });
  draw_->Draw(-10, -4, "s", 0, beAdd, 255);
  // The generic add at 255 adds (s * 255) >> 8 per channel.
  auto add = [](std::uint32_t d, std::uint32_t s) {
    std::uint32_t r = 0;
    for (int sh : {0, 8, 16}) {
      const std::uint32_t c = ((d >> sh) & 0xFF) + ((((s >> sh) & 0xFF) * 255) >> 8);
      r |= std::min<std::uint32_t>(c, 255) << sh;
    }
    return r;
  };
  EXPECT_EQ(Back(0, 0), add(0x808080, Gradient(10, 4)));
  EXPECT_EQ(Back(21, 27), add(0x808080, Gradient(31, 31)));
  EXPECT_EQ(Back(22, 0), 0x808080u);
  EXPECT_EQ(Back(0, 28), 0x808080u);
}

TEST_F(SpriteTest, DrawFailuresHaveTheirMessages) {
  AddBitmap("s", 8, 8);
  draw_->CreateSurface("s", "s", 0, 0);
  kvplatform::FailNext("ddraw.BltFast");
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "s", 0, beNone, -1); }),
            Text<EKvDraw>(Msg::SpriteDrawFailed, "s"));
  kvplatform::FailNext("ddraw.Lock");
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "s", 0, beAlpha, -1); }),
            Text<EKvDraw>(Msg::BackLockFailedDraw));
  kvplatform::FailNext("ddraw.Lock", 1, 1);
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->Draw(0, 0, "s", 0, beAlpha, -1); }),
            Text<EKvDraw>(Msg::SpriteLockFailed));
  // Nothing stays locked after the errors.
  draw_->Draw(0, 0, "s", 0, beAlpha, -1);
  kvplatform::FailNext("ddraw.Blt");
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->ZoomDraw(0, 0, 512, 512, "s", 0); }),
            Text<EKvDraw>(Msg::ZoomDrawFailed, "s"));
  kvplatform::FailNext("ddraw.GetDC");
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->TextOutA(0, 0, "x"); }), Text<EKvDraw>(Msg::GetDcFailed));
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->DirectDraw(TRect(0, 0, 4, 4), TRect(0, 0, 9, 9), "s"); }),
            Text<EKvDraw>(Msg::DirectDrawFailed));
  EXPECT_EQ(
      ErrorOf<EKvDraw>([&] { draw_->DirectDraw(TRect(0, 0, 4, 4), TRect(0, 0, 4, 4), "none"); }),
      Text<EKvDraw>(Msg::NoSurface, "none"));
}

TEST_F(SpriteTest, WindDrawRowsAndColumns) {
  AddBitmap("s", 24, 16);
  draw_->CreateSurface("s", "s", 12, 8);  // 2 × 2 cells
  // Amplitude 0: the same picture as Draw; the cursor moves once per row.
  const std::int32_t before = draw_->RandomCursor();
  draw_->WindDraw(40, 30, "s", 3, beNone, -1, 0);
  EXPECT_EQ(draw_->RandomCursor(), before + 8);
  ExpectCellAt(40, 30, 12, 8, 12, 8);

  // Amplitude -1: a column moves down by one exactly when its random entry is 0.
  draw_->Update();
  draw_->FillRandom(7);
  for (int i = 0; i < 256; i += 3) draw_->SetRandom(i, 0);
  const int first = draw_->RandomCursor();
  draw_->WindDraw(10, 10, "s", 0, beNone, -1, -1);
  for (int i = 0; i < 12; ++i) {
    const bool moved = (first + i) % 256 % 3 == 0;
    EXPECT_EQ(Back(10 + i, 10 + (moved ? 1 : 0)), Gradient(i, 0)) << "column " << i;
  }
  const TKorvaneDrawSurface& s = *draw_->Surfaces().at("s");
  EXPECT_EQ(s.CellWidth, 12);
  EXPECT_EQ(s.CellHeight, 8);
  EXPECT_EQ(s.Columns, 2);
  EXPECT_EQ(s.CellCount, 4);

  // Rows with a known displacement: r = 255, amplitude 8 gives (255 * 8 >> 8) - 4 = 3.
  draw_->Update();
  draw_->FillRandom(255);
  draw_->WindDraw(50, 50, "s", 1, beNone, -1, 8);
  ExpectCellAt(53, 50, 12, 0, 12, 8);

  // Columns of a cell that is not the first: cell 3 of the 2 × 2 sheet, all offsets 0.
  draw_->Update();
  draw_->FillRandom(7);
  draw_->WindDraw(40, 30, "s", 3, beNone, -1, -1);
  ExpectCellAt(40, 30, 12, 8, 12, 8);

  // An error in the middle still restores the layout.
  kvplatform::FailNext("ddraw.Lock", 1, 4);
  EXPECT_EQ(ErrorOf<EKvDraw>([&] { draw_->WindDraw(0, 0, "s", 0, beAlpha, -1, 4); }),
            Text<EKvDraw>(Msg::BackLockFailedDraw));
  EXPECT_EQ(s.CellHeight, 8);
  EXPECT_EQ(s.CellCount, 4);
  EXPECT_EQ(s.Columns, 2);
}

TEST_F(SpriteTest, ZoomDrawScales) {
  AddBitmap("s", 16, 16);
  draw_->CreateSurface("s", "s", 0, 0);
  draw_->ZoomDraw(5, 6, 256, 256, "s", 0);
  ExpectCellAt(5, 6, 0, 0, 16, 16);
  draw_->Update();
  draw_->ZoomDraw(0, 0, 0, 256, "s", 0);  // nothing, no error
  ExpectCellAt(0, 0, 0, 0, 0, 0);
  draw_->ZoomDraw(10, 10, 512, 512, "s", 0);
  EXPECT_EQ(Back(10, 10), Gradient(0, 0));
  EXPECT_EQ(Back(11, 11), Gradient(0, 0));
  EXPECT_EQ(Back(41, 41), Gradient(15, 15));
  EXPECT_EQ(Back(42, 42), 0u);
  draw_->Update();
  draw_->ZoomDraw(10, 10, 512, 256, "s", 0);  // only the width doubles
  EXPECT_EQ(Back(41, 25), Gradient(15, 15));
  EXPECT_EQ(Back(41, 26), 0u);
  // Clipped at the left and top edges: the source starts inside the cell.
  draw_->Update();
  draw_->ZoomDraw(-8, -8, 512, 512, "s", 0);
  EXPECT_EQ(Back(0, 0), Gradient(4, 4));
  // Clipped at the right and bottom edges: source right = (Width - x) * 256 / zoom.
  const int W = draw_->Width(), H = draw_->Height();
  draw_->Update();
  draw_->ZoomDraw(W - 10, H - 6, 512, 512, "s", 0);
  EXPECT_EQ(Back(W - 10, H - 6), Gradient(0, 0));
  EXPECT_EQ(Back(W - 1, H - 1), Gradient(4, 2));
  // A factor that does not divide: 1.5 times, 5 columns cut off at the left, whose source
  // starts at column 5 * 256 / 384 = 3 and spans 13 columns over 19 pixels.
  draw_->Update();
  draw_->ZoomDraw(-5, 0, 384, 256, "s", 0);
  EXPECT_EQ(Back(0, 0), Gradient(3, 0));
  EXPECT_EQ(Back(18, 0), Gradient(15, 0));
  EXPECT_EQ(Back(19, 0), 0u);
  // A cell other than the first is taken from its place in the sheet.
  AddBitmap("pair", 32, 16);
  draw_->CreateSurface("pair", "pair", 16, 16);
  draw_->Update();
  draw_->ZoomDraw(0, 0, 256, 256, "pair", 1);
  ExpectCellAt(0, 0, 16, 0, 16, 16);
}

TEST_F(SpriteTest, DirectDrawAndText) {
  AddBitmap("s", 16, 16);
  draw_->CreateSurface("s", "s", 0, 0);
  draw_->DirectDraw(TRect(100, 100, 108, 104), TRect(0, 0, 16, 8), "s");
  EXPECT_EQ(Back(100, 100), Gradient(0, 0));
  EXPECT_EQ(Back(107, 103), Gradient(14, 6));

  FillSurface(draw_->BackSurface(), [](int, int) { return 0x00123456u; });
  draw_->Font()->SetColor(clWhite);
  draw_->Font()->SetSize(24);
  draw_->TextOutA(10, 10, "Korvane");
  int white = 0, kept = 0, other = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const std::uint32_t p = Back(x, y);
      (p == 0xFFFFFFu ? white : p == 0x123456u ? kept : other)++;
    }
  EXPECT_GT(white, 50);   // the letters
  EXPECT_GT(kept, 5000);  // between and around them the background stays
}

TEST_F(SpriteTest, DefaultParameters) {
  AddBitmap("w", 4, 4, [](int, int) { return 0xFFFFFFu; });
  draw_->CreateSurface("w", "w", 0, 0);
  draw_->Draw(0, 0, "w", 0, beAlpha, -1);  // 128 over black
  EXPECT_EQ(Back(0, 0), 0x7F7F7Fu);
  draw_->Update();
  AddBitmap("k", 4, 4, [](int, int) { return 0x101010u; });
  draw_->CreateSurface("k", "k", 0, 0);
  draw_->Draw(0, 0, "k", 0, beAddColor, -1);  // 255: blue added in full
  EXPECT_EQ(Back(0, 0), 0x1010FFu);
}

// ---- every display format -------------------------------------------------------------------

class SpriteFormatTest : public DrawTest, public ::testing::WithParamInterface<int> {
 protected:
  SpriteFormatTest() : DrawTest(GetParam()) {}
};

// A kernel draw lands at its destination for every pixel size: half of white over black.
TEST_P(SpriteFormatTest, HalfBlendLandsAtItsPlace) {
  draw_->Init(nullptr);
  AddBitmap("w", 4, 4, [](int, int) { return 0xFFFFFFu; });
  draw_->CreateSurface("w", "w", 0, 0);
  draw_->Update();
  draw_->Draw(3, 2, "w", 0, beAlpha, -1);
  const std::uint32_t half = GetParam() == 15 ? 0x3DEF : GetParam() == 16 ? 0x7BEF : 0x7F7F7F;
  EXPECT_EQ(Back(3, 2), half);
  EXPECT_EQ(Back(6, 5), half);
  for (auto [x, y] : {std::pair{2, 2}, std::pair{7, 2}, std::pair{3, 1}, std::pair{3, 6}})
    EXPECT_EQ(Back(x, y), 0u) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, SpriteFormatTest, ::testing::Values(15, 16, 24, 32));

// ---- 16-bit displays -------------------------------------------------------------------------

class Sprite16Test : public DrawTest {
 protected:
  Sprite16Test() : DrawTest(16) {}
};

TEST_F(Sprite16Test, HalfBlendAndDarkGreyKey) {
  draw_->Init(nullptr);
  AddBitmap("w", 4, 4, [](int x, int) { return x == 0 ? 0x030303u : 0xFFFFFFu; });
  draw_->CreateSurface("w", "w", 0, 0);
  draw_->Draw(0, 0, "w", 0, beAlpha, -1);
  EXPECT_EQ(Back(1, 0), 0x7BEFu);  // exactly half of white on 5-6-5
  draw_->Update();
  FillSurface(draw_->BackSurface(), [](int, int) { return 0x1234u; });
  draw_->Draw(0, 0, "w", 0, beNone, -1);
  EXPECT_EQ(Back(0, 0), 0x1234u);  // a grey this dark is 0 in 5-6-5: transparent
  EXPECT_EQ(Back(1, 0), 0xFFFFu);
}

// ---- the public BMP suite --------------------------------------------------------------------

TEST_F(SpriteTest, BmpSuiteLoadsOrIsRefused) {
  const auto suite = kvtest::CorpusSuite("bmp");
  if (!suite) GTEST_SKIP() << kvtest::NoSuite("bmp");
  const std::filesystem::path root = *suite;
  int loaded = 0, refused = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".bmp") continue;
    const std::string path = entry.path().string();
    try {
      draw_->CreateSurface(path, path, 0, 0);
      const TKorvaneDrawSurface& s = *draw_->Surfaces().at(path);
      EXPECT_EQ(s.CellCount, 1) << path;
      draw_->Draw(0, 0, path, 0, beAlpha, -1);
      ++loaded;
    } catch (const EKvDrawSurface& e) {
      EXPECT_EQ(e.Message(), Text<EKvDrawSurface>(SurfaceMsg::LoadFailed, path));
      EXPECT_EQ(draw_->Surfaces().count(path), 0u);
      ++refused;
    }
    draw_->DeleteAllSurface();
  }
  EXPECT_GE(loaded, 27);  // at least every well-formed file
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace drawtest
