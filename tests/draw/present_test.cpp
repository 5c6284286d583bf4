// Frame presentation: what reaches the window windowed, full screen and doubled, the UpdateEx
// transitions, and the presentation failures.
#include "tests/draw/draw_fixture.h"

namespace drawtest {
namespace {

namespace Msg = KorvaneSystem::Messages::Draw;
using KorvaneSystem::EKvDraw;

std::uint32_t Frame(int x, int y) {
  return (std::uint32_t(x & 0xFF) << 16) | (std::uint32_t(y & 0xFF) << 8) | 0x80;
}

class PresentTest : public DrawTest {
 protected:
  std::string ErrorOfCall(const std::function<void()>& f) {
    try {
      f();
    } catch (const EKvDraw& e) {
      return e.Message();
    }
    return "no error";
  }
};

TEST_F(PresentTest, WindowedUpdateShowsAndClearsTheBackSurface) {
  draw_->Init(nullptr);
  FillSurface(draw_->BackSurface(), Frame);
  draw_->Update();
  EXPECT_EQ(Shown(0, 0), Frame(0, 0));
  EXPECT_EQ(Shown(319, 239), Frame(319, 239));
  EXPECT_EQ(Back(5, 5), 0u);
  // A client area larger than the back surface shows it stretched.
  form_->SetClientWidth(640);
  form_->SetClientHeight(480);
  FillSurface(draw_->BackSurface(), Frame);
  draw_->Update();
  EXPECT_EQ(Shown(0, 0), Frame(0, 0));
  EXPECT_EQ(Shown(1, 1), Frame(0, 0));
  EXPECT_EQ(Shown(639, 479), Frame(319, 239));
}

TEST_F(PresentTest, FullScreenPlacement) {
  struct Case {
    bool doubled;
    int w, h, dw, dh;
    int checkX, checkY, srcX, srcY;  // a display pixel and the back pixel it shows
  };
  const Case cases[] = {
      {true, 320, 240, 640, 480, 0, 0, 0, 0},
      {true, 320, 240, 640, 480, 639, 479, 319, 239},
      {false, 640, 480, 800, 600, 80, 60, 0, 0},
      {false, 640, 480, 800, 600, 719, 539, 639, 479},
  };
  for (const Case& c : cases) {
    draw_->SetWidth(c.w);
    draw_->SetHeight(c.h);
    draw_->SetDisplayWidth(c.dw);
    draw_->SetDisplayHeight(c.dh);
    draw_->SetDouble(c.doubled);
    draw_->SetColorDepth(cd32bpp);
    draw_->SetFullScreen(true);
    draw_->Init(nullptr);
    FillSurface(draw_->BackSurface(), Frame);
    draw_->Update();
    EXPECT_EQ(Shown(c.checkX, c.checkY), Frame(c.srcX, c.srcY)) << c.checkX << "," << c.checkY;
    draw_->CleanUp();
  }
  // Doubled beyond the display: the copy is refused.
  draw_->SetWidth(400);
  draw_->SetHeight(300);
  draw_->SetDisplayWidth(640);
  draw_->SetDisplayHeight(480);
  draw_->SetDouble(true);
  draw_->Init(nullptr);
  EXPECT_EQ(ErrorOfCall([&] { draw_->Update(); }), Text<EKvDraw>(Msg::UpdateFailed));
}

TEST_F(PresentTest, UpdateExModes) {
  draw_->Init(nullptr);
  // 0x0402 with 255: black, then the frame at full weight ((s * 255) >> 8 per channel).
  FillSurface(draw_->BackSurface(), [](int, int) { return 0x00FF8040u; });
  draw_->UpdateEx(255, 0x0402);
  EXPECT_EQ(Temp(3, 3), 0x00FE7F3Fu);
  EXPECT_EQ(Shown(3, 3), 0xFE7F3Fu);
  EXPECT_EQ(Back(3, 3), 0u);
  // Above 255 acts as 255.
  FillSurface(draw_->BackSurface(), [](int, int) { return 0x00FF8040u; });
  draw_->UpdateEx(1000, 0x0402);
  EXPECT_EQ(Temp(3, 3), 0x00FE7F3Fu);
  // 0x0804: white, then an add that cannot go further.
  draw_->UpdateEx(128, 0x0804);
  EXPECT_EQ(Temp(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  // 0x0800 without a fill adds the weighted frame to what the temporary surface holds:
  // 0x10 + ((s * 128) >> 8) per channel.
  FillSurface(draw_->TempSurface(), [](int, int) { return 0x00101010u; });
  FillSurface(draw_->BackSurface(), [](int, int) { return 0x00204080u; });
  draw_->UpdateEx(128, 0x0800);
  EXPECT_EQ(Temp(5, 5), 0x00203050u);
  EXPECT_EQ(Shown(5, 5), 0x203050u);
  // Mode 0 shows the temporary surface unchanged and still clears the back surface.
  FillSurface(draw_->TempSurface(), [](int, int) { return 0x00112233u; });
  FillSurface(draw_->BackSurface(), Frame);
  draw_->UpdateEx(0, 0);
  EXPECT_EQ(Shown(10, 10), 0x112233u);
  EXPECT_EQ(Back(10, 10), 0u);
  // 0x0102: the fill happens, then a plain Update shows the back surface.
  FillSurface(draw_->BackSurface(), Frame);
  draw_->UpdateEx(0, 0x0102);
  EXPECT_EQ(Temp(10, 10), 0u);
  EXPECT_EQ(Shown(10, 10), Frame(10, 10));
  // UpdateTmp then mode 0 shows the frame of the UpdateTmp time.
  FillSurface(draw_->BackSurface(), Frame);
  draw_->UpdateTmp();
  EXPECT_EQ(Back(7, 7), Frame(7, 7));  // not cleared
  FillSurface(draw_->BackSurface(), [](int, int) { return 0u; });
  draw_->UpdateEx(0, 0);
  EXPECT_EQ(Shown(7, 7), Frame(7, 7));
}

class Present16Test : public DrawTest {
 protected:
  Present16Test() : DrawTest(16) {}
};

TEST_F(Present16Test, BlendOverThePreviousFrameAtHalfIsExact) {
  draw_->Init(nullptr);
  FillSurface(draw_->TempSurface(), [](int, int) { return 0u; });
  FillSurface(draw_->BackSurface(), [](int, int) { return 0xFFFFu; });
  draw_->UpdateEx(128, 0x0400);
  EXPECT_EQ(Temp(2, 2), 0x7BEFu);
  // Each frame goes half of the way again: the old picture fades into the new one.
  FillSurface(draw_->BackSurface(), [](int, int) { return 0xFFFFu; });
  draw_->UpdateEx(128, 0x0400);
  EXPECT_EQ(Temp(2, 2), ((0x7BEFu >> 1) & 0x7BEF) + 0x7BEF);
}

TEST_F(PresentTest, WaveShiftsRowsByTheRandomTable) {
  draw_->Init(nullptr);
  // Value 0: every row unshifted.
  FillSurface(draw_->BackSurface(), Frame);
  draw_->UpdateEx(0, 0x0202);
  EXPECT_EQ(Temp(0, 4), Frame(0, 4));
  EXPECT_EQ(Temp(319, 4), Frame(319, 4));
  // r = 255, value 16: offset (255 * 16 >> 8) - 8 = 7; r = 0: offset -8.
  draw_->FillRandom(255);
  for (int i = 1; i < 256; i += 2) draw_->SetRandom(i, 0);
  const int first = draw_->RandomCursor();
  FillSurface(draw_->BackSurface(), Frame);
  draw_->UpdateEx(16, 0x0202);
  for (int y = 0; y < 4; ++y) {
    const bool right = (first + y) % 2 == 0;
    if (right) {
      EXPECT_EQ(Temp(7, y), Frame(0, y));
      EXPECT_EQ(Temp(6, y), 0u);  // uncovered: the fill's black
    } else {
      EXPECT_EQ(Temp(0, y), Frame(8, y));
      EXPECT_EQ(Temp(312, y), 0u);
    }
  }
  EXPECT_EQ(draw_->RandomCursor(), first + draw_->Height());
}

TEST_F(PresentTest, PresentationFailures) {
  draw_->Init(nullptr);
  struct Case {
    const char* op;
    int skip;
    int mode;  // -1: Update, -2: UpdateTmp, else UpdateEx(128, mode)
    const char* message;
  };
  const Case cases[] = {
      {"ddraw.Blt", 0, -1, Msg::UpdateFailed},
      {"ddraw.Blt", 1, -1, Msg::BackBufferClearFailed},
      {"ddraw.Blt", 0, 0x0402, Msg::TempClearFailed},
      {"ddraw.Lock", 0, 0x0400, Msg::TempLockFailed},
      {"ddraw.Lock", 1, 0x0800, Msg::BackLockFailedUpdate},
      {"ddraw.BltFast", 0, -2, Msg::TempUpdateFailed},
  };
  for (const Case& c : cases) {
    kvplatform::FailNext(c.op, 1, c.skip);
    const std::string got = ErrorOfCall([&] {
      if (c.mode == -1) {
        draw_->Update();
      } else if (c.mode == -2) {
        draw_->UpdateTmp();
      } else {
        draw_->UpdateEx(128, c.mode);
      }
    });
    EXPECT_EQ(got, Text<EKvDraw>(c.message)) << c.op << " " << c.mode;
    kvplatform::ClearFailures();
    // Nothing stays locked: a mix works at once afterwards.
    draw_->UpdateEx(128, 0x0400);
  }
  // A failed copy to the screen leaves the back surface as it was.
  FillSurface(draw_->BackSurface(), Frame);
  kvplatform::FailNext("ddraw.Blt");
  EXPECT_EQ(ErrorOfCall([&] { draw_->Update(); }), Text<EKvDraw>(Msg::UpdateFailed));
  EXPECT_EQ(Back(9, 9), Frame(9, 9));
}

}  // namespace
}  // namespace drawtest
