// The renderer's device lifecycle: construction, Init windowed and full screen, the blend table
// for each display format, property writers, Reset and ResetAll, and every set-up failure.
#include <filesystem>

#include "tests/draw/draw_fixture.h"

namespace drawtest {
namespace {

namespace Msg = KorvaneSystem::Messages::Draw;
using KorvaneSystem::EKvDraw;

// Drives a renderer on a headless form through opening, changing, failing and closing, and checks
// after each step what it holds: surfaces, blend table, sprites, target window and cursor. Init
// opens the device and drops loaded sprites, Reset rebuilds the back and temporary surfaces around
// them, ResetAll reloads them from their sources, and CleanUp closes the device. Failures are
// injected by operation name just before the call under test. The cursor is observed through a
// counter that is raised and lowered again, so reading it leaves it unchanged.
int CursorCount() {
  ShowCursor(true);
  return ShowCursor(false);
}

TEST_F(DrawTest, NewObjectHasTheDefaults) {
  // Built without an owner, so it has no window to fall back on, and none of the fixture's sizes
  // apply to it.
  TKorvaneDraw fresh(nullptr);
  EXPECT_FALSE(fresh.Initialized());
  EXPECT_EQ(fresh.Width(), 640);
  EXPECT_EQ(fresh.Height(), 480);
  EXPECT_EQ(fresh.DisplayWidth(), 640);
  EXPECT_EQ(fresh.DisplayHeight(), 480);
  EXPECT_EQ(fresh.ColorDepth(), cd16bpp);
  EXPECT_TRUE(fresh.EnableAlphaLib16());
  EXPECT_FALSE(fresh.FullScreen());
  EXPECT_FALSE(fresh.Double());
  EXPECT_FALSE(fresh.VideoMemory());
  EXPECT_EQ(fresh.WindowHandle(), nullptr);
  for (std::int32_t r : fresh.RandomTable()) {
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 255);
  }
  // The blend table is filled by Init; until then each effect's entry is null.
  for (int e = 0; e < kBlendEffectCount; ++e) EXPECT_EQ(fresh.BlendTable(e), nullptr);
  // Owned by a form, the form's window is the default target.
  EXPECT_EQ(draw_->WindowHandle(), form_->Handle());
  Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Korvane", "TKorvaneDraw"));
}

TEST_F(DrawTest, WindowedInitFitsTheFormAndTakesTheDisplayFormat) {
  draw_->SetWidth(200);
  draw_->SetHeight(150);
  draw_->Init(nullptr);
  EXPECT_TRUE(draw_->Initialized());
  EXPECT_EQ(form_->ClientWidth(), 200);
  EXPECT_EQ(form_->ClientHeight(), 150);
  // The size follows the 32-bit window and not ColorDepth, whose default is 16 bits.
  EXPECT_EQ(draw_->PixelSize(), 4);
  // Drawing without an effect has no kernel, so this entry is null even on an open device.
  EXPECT_EQ(draw_->BlendTable(beNone), nullptr);
  EXPECT_EQ(draw_->BlendTable(beAlpha), GenericAlpha);
  EXPECT_EQ(draw_->BlendTable(beMulColor), GenericMulColor);
  kvddraw::DDSURFACEDESC2 desc;
  ASSERT_EQ(draw_->BackSurface()->GetSurfaceDesc(&desc), kvddraw::DD_OK);
  EXPECT_EQ(desc.dwWidth, 200u);
  EXPECT_EQ(desc.dwHeight, 150u);
  EXPECT_EQ(desc.ddsCaps.dwCaps, kvddraw::DDSCAPS_SYSTEMMEMORY | kvddraw::DDSCAPS_OFFSCREENPLAIN);
  // Init also sets the format shared by the kernels, so the generic ones match the display from
  // here on.
  EXPECT_EQ(KernelPixelFormat().RedMask, 0xFF0000u);
  EXPECT_EQ(KernelPixelFormat().PixelStep, 4);

  // A window given to Init replaces the owner's and stays through CleanUp; the form, whose
  // window is no longer the target, is not resized.
  TForm other(nullptr);
  other.SetClientWidth(300);
  other.SetClientHeight(200);
  other.Show();
  // The device is still open on the form's window here, so this width change is acted on at once.
  // The form must nevertheless keep its 200 pixels.
  draw_->SetWidth(120);
  draw_->Init(other.Handle());
  EXPECT_EQ(draw_->WindowHandle(), other.Handle());
  EXPECT_EQ(form_->ClientWidth(), 200);
  EXPECT_EQ(other.ClientWidth(), 300);
  draw_->CleanUp();
  // A null window means the current target is kept. It does not lead back to the owner's window
  // once another has been set.
  draw_->Init(nullptr);
  EXPECT_EQ(draw_->WindowHandle(), other.Handle());
  // The renderer belongs to the fixture's form and outlives the local window, so the device is
  // closed before that window goes.
  draw_->CleanUp();
}

// The kernels expected for one display depth with the 16-bit library on or off.
struct TableCase {
  int bpp;
  bool lib16;
  TKorvaneBlendProc alpha, add, invSub, sub;
};

// Does without the fixture, whose display depth is fixed when it is built; here each case makes
// its own form at its own depth.
TEST(DrawBlendTable, FollowsTheDisplayFormat) {
  const TableCase cases[] = {
      {15, true, Alpha555, Add555, InvSub555, Sub555},
      {16, true, Alpha565, Add565, InvSub565, Sub565},
      {15, false, GenericAlpha, GenericAdd, GenericInvSub, GenericSub},
      {16, false, GenericAlpha, GenericAdd, GenericInvSub, GenericSub},
      {24, true, GenericAlpha, GenericAdd, GenericInvSub, GenericSub},
      {32, true, GenericAlpha, GenericAdd, GenericInvSub, GenericSub},
  };
  kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
  for (const TableCase& c : cases) {
    // Has to be set before the form is created and shown, so that its window comes up at this
    // depth.
    setenv("KORVANE_DISPLAY_BPP", std::to_string(c.bpp).c_str(), 1);
    TForm form(nullptr);
    form.Show();
    auto* draw = NewComponent<TKorvaneDraw>(&form);
    draw->SetAlphaLib16(c.lib16);
    draw->Init(nullptr);
    // Rounds bits up to whole bytes: 15 gives 22 / 8 = 2, and 24 gives 31 / 8 = 3.
    EXPECT_EQ(draw->PixelSize(), (c.bpp + 7) / 8) << c.bpp;
    EXPECT_EQ(draw->BlendTable(beAlpha), c.alpha) << c.bpp;
    EXPECT_EQ(draw->BlendTable(beAdd), c.add) << c.bpp;
    EXPECT_EQ(draw->BlendTable(beInvSub), c.invSub) << c.bpp;
    EXPECT_EQ(draw->BlendTable(beSub), c.sub) << c.bpp;
    // The keyed and tint effects are always the generic kernels.
    EXPECT_EQ(draw->BlendTable(beAlphaKey), GenericAlphaKey);
    EXPECT_EQ(draw->BlendTable(beAddColor), GenericAddColor);
    // Switching the 16-bit library while initialised takes effect at once, both ways.
    draw->SetAlphaLib16(!c.lib16);
    // Expected kernel after the flip. Above 16 bits the library has no say, and a case that began
    // with it on now has it off, so both give the generic kernel. A 15-bit case that began with it
    // off ends on Sub555.
    const TKorvaneBlendProc switched = c.bpp > 16 || c.lib16 ? GenericSub
                                       : c.bpp == 15         ? Sub555
                                                             : Sub565;
    EXPECT_EQ(draw->BlendTable(beSub), switched) << c.bpp;
    EXPECT_EQ(draw->BlendTable(beSubKey), GenericSubKey) << c.bpp;
  }
  // Removes the setting from the process so that later forms do not inherit the last depth.
  unsetenv("KORVANE_DISPLAY_BPP");
}

TEST_F(DrawTest, FullScreenTakesTheModeAndHidesTheCursor) {
  draw_->SetFullScreen(true);
  draw_->SetDisplayWidth(800);
  draw_->SetDisplayHeight(600);
  draw_->Init(nullptr);
  EXPECT_TRUE(kvplatform::display::IsFullScreen(form_->Handle()));
  // Full screen takes its format from ColorDepth, by default 16 bits, and not from the 32-bit
  // window: hence two bytes per pixel and the 5-6-5 kernels.
  EXPECT_EQ(draw_->PixelSize(), 2);
  EXPECT_EQ(draw_->BlendTable(beAdd), Add565);
  // ShowCursor moves a counter by one and returns the new value, and the cursor is visible while
  // that is zero or more. A negative count therefore means hidden.
  EXPECT_LT(CursorCount(), 0);
  // A new depth while full screen re-opens the device in it.
  draw_->SetColorDepth(cd32bpp);
  EXPECT_TRUE(draw_->Initialized());
  EXPECT_EQ(draw_->PixelSize(), 4);
  draw_->CleanUp();
  EXPECT_GE(CursorCount(), 0);
  EXPECT_FALSE(kvplatform::display::IsFullScreen(form_->Handle()));
}

TEST_F(DrawTest, PropertyWritersAct) {
  draw_->SetWidth(100);  // not initialised: only stored
  EXPECT_EQ(draw_->Width(), 100);
  EXPECT_EQ(draw_->BackSurface(), nullptr);
  draw_->Init(nullptr);
  AddBitmap("ball", 16, 16);
  draw_->CreateSurface("ball", "ball", 0, 0);
  // The raw pointer is kept only to compare identity later: the same address shows that the
  // sprite's surface was not created again.
  kvddraw::IDirectDrawSurface7* sprite = draw_->Surfaces().at("ball")->Surface.get();
  draw_->SetHeight(90);  // initialised: new back and temporary surfaces
  kvddraw::DDSURFACEDESC2 desc;
  draw_->TempSurface()->GetSurfaceDesc(&desc);
  EXPECT_EQ(desc.dwHeight, 90u);
  EXPECT_EQ(desc.dwWidth, 100u);
  EXPECT_EQ(draw_->Surfaces().at("ball")->Surface.get(), sprite);  // Reset keeps the sprite
  draw_->SetColorDepth(cd24bpp);  // windowed: only stored, nothing re-opened
  EXPECT_EQ(draw_->Surfaces().at("ball")->Surface.get(), sprite);
  // A windowed device keeps the window's format, so the stored 24-bit depth does not alter the
  // pixel size.
  EXPECT_EQ(draw_->PixelSize(), 4);
  draw_->SetVideoMemory(true);
  // The surface is fetched again because the change of memory type replaces it; a pointer taken
  // earlier would be out of date.
  draw_->BackSurface()->GetSurfaceDesc(&desc);
  EXPECT_EQ(desc.ddsCaps.dwCaps, kvddraw::DDSCAPS_VIDEOMEMORY | kvddraw::DDSCAPS_OFFSCREENPLAIN);
  TFont font;
  font.SetName("Liberation Serif");
  font.SetSize(20);
  draw_->SetFont(&font);
  EXPECT_EQ(draw_->Font()->Name(), "Liberation Serif");
  // The renderer keeps a font of its own and copies the settings into it, so the caller's font may
  // go out of scope.
  EXPECT_NE(draw_->Font(), &font);
}

TEST_F(DrawTest, ResetKeepsSpritesAndResetAllReloadsThem) {
  draw_->Init(nullptr);
  AddBitmap("tile", 8, 8, [](int, int) { return 0x102030u; });
  draw_->CreateSurface("tile", "tile", 4, 4);
  // The resource changes under the sprite's name: only a reload sees it.
  AddBitmap("tile", 8, 8, [](int, int) { return 0x405060u; });
  draw_->Reset();
  EXPECT_EQ(PixelOf(draw_->Surfaces().at("tile")->Surface.get(), 1, 1), 0x102030u);
  // ResetAll reads the bitmap again under the stored FileName and cell size. An 8 × 8 picture in 4
  // × 4 cells gives 2 × 2 = 4 cells, the same as before.
  draw_->ResetAll();
  ASSERT_EQ(draw_->Surfaces().count("tile"), 1u);
  const TKorvaneDrawSurface& tile = *draw_->Surfaces().at("tile");
  EXPECT_EQ(PixelOf(tile.Surface.get(), 1, 1), 0x405060u);
  EXPECT_EQ(tile.CellWidth, 4);
  EXPECT_EQ(tile.CellCount, 4);
  EXPECT_EQ(tile.FileName, "tile");
  // Init again drops every sprite.
  draw_->Init(nullptr);
  EXPECT_TRUE(draw_->Surfaces().empty());

  // A sprite that cannot be read again stops the reload there: the device is open, the sprites
  // after it in name order are not loaded.
  const std::string file = ::testing::TempDir() + "/kvdraw_gone.bmp";
  TMemoryStream(PictureBmp(2, 2, Gradient)).SaveToFile(file);
  draw_->CreateSurface("a", file, 0, 0);
  draw_->CreateSurface("b", "tile", 0, 0);
  // Removed only after the sprite has been loaded, so the first load succeeds and the reload
  // fails.
  std::filesystem::remove(file);
  try {
    draw_->ResetAll();
    ADD_FAILURE() << "no error";
  } catch (const KorvaneSystem::EKvDrawSurface& e) {
    EXPECT_EQ(e.Message(), Text<KorvaneSystem::EKvDrawSurface>(
                               KorvaneSystem::Messages::DrawSurface::LoadFailed, file));
  }
  EXPECT_TRUE(draw_->Initialized());
  // The sprite b could still be read, but a comes first by name and its failure ends the reload.
  // The map is empty because the old sprites were dropped before the reading began.
  EXPECT_TRUE(draw_->Surfaces().empty());
}

TEST_F(DrawTest, OperationsBeforeInitRaise) {
  const std::string notInit = Text<EKvDraw>(Msg::NotInitialized);
  // No surface named x exists, yet the expected error is the one for a closed renderer: that check
  // has to come before any lookup by name.
  const std::function<void()> calls[] = {
      [&] { draw_->Reset(); },
      [&] { draw_->ResetAll(); },
      [&] { draw_->Update(); },
      [&] { draw_->UpdateEx(0, 0x400); },
      [&] { draw_->UpdateTmp(); },
      [&] { draw_->Draw(0, 0, "x", 0, beNone, -1); },
      [&] { draw_->WindDraw(0, 0, "x", 0, beNone, -1, 4); },
      [&] { draw_->ZoomDraw(0, 0, 256, 256, "x", 0); },
      [&] { draw_->DirectDraw(TRect(0, 0, 1, 1), TRect(0, 0, 1, 1), "x"); },
      [&] { draw_->TextOutA(0, 0, "x"); },
      [&] { draw_->CreateSurface("x", "x", 0, 0); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EKvDraw& e) {
      EXPECT_EQ(e.Message(), notInit);
    }
  }
  draw_->CleanUp();  // harmless, and the cursor is shown
  // Deleting is allowed on a closed renderer, and a name that is not there is no error.
  draw_->DeleteSurface("x");
  draw_->DeleteAllSurface();
  EXPECT_GE(CursorCount(), 0);
}

// Every failing step of the set-up leaves the renderer closed with the cursor shown.
struct SetupFailure {
  // The operation that is made to fail, by the name it has in the platform layer.
  const char* op;
  // How many calls of the operation succeed first. Init creates the primary, back and temporary
  // surfaces in that order, so 0, 1 and 2 pick one of them.
  int skip;
  bool fullScreen;
  const char* message;
};

TEST_F(DrawTest, EverySetupFailureHasItsMessage) {
  const SetupFailure cases[] = {
      {"ddraw.CoCreateInstance", 0, false, Msg::ComCreateFailed},
      {"ddraw.Initialize", 0, false, Msg::InitFailed},
      {"ddraw.SetCooperativeLevel", 0, false, Msg::CooperativeLevelFailed},
      {"ddraw.SetCooperativeLevel", 0, true, Msg::CooperativeLevelFailed},
      {"ddraw.SetDisplayMode", 0, true, Msg::DisplayModeFailed},
      {"display.FullScreen", 0, true, Msg::DisplayModeFailed},
      {"ddraw.CreateSurface", 0, false, Msg::PrimarySurfaceFailed},
      {"ddraw.CreateSurface", 1, false, Msg::BackSurfaceFailed},
      {"ddraw.CreateSurface", 2, false, Msg::TempSurfaceFailed},
      {"ddraw.Lock", 0, false, Msg::PixelModeFailed},
      {"ddraw.CreateClipper", 0, false, Msg::ClipperFailed},
  };
  AddBitmap("keep", 4, 4);
  for (const SetupFailure& c : cases) {
    draw_->SetFullScreen(c.fullScreen);
    // The first Init and the sprite give the failing one something to tear down; without them the
    // checks for null and empty would hold from the start.
    draw_->Init(nullptr);
    draw_->CreateSurface("keep", "keep", 0, 0);
    // Armed only now, since the surfaces created by the two calls above would otherwise use up the
    // skip count.
    kvplatform::FailNext(c.op, 1, c.skip);
    try {
      draw_->Init(nullptr);
      ADD_FAILURE() << c.op << " did not fail";
    } catch (const EKvDraw& e) {
      EXPECT_EQ(e.Message(), Text<EKvDraw>(c.message)) << c.op;
    }
    // Clears a failure that was not used up, so it cannot strike in the next case.
    kvplatform::ClearFailures();
    EXPECT_FALSE(draw_->Initialized()) << c.op;
    EXPECT_EQ(draw_->DirectDrawObject(), nullptr) << c.op;
    EXPECT_EQ(draw_->PrimarySurface(), nullptr) << c.op;
    EXPECT_EQ(draw_->BackSurface(), nullptr) << c.op;
    EXPECT_EQ(draw_->TempSurface(), nullptr) << c.op;
    EXPECT_EQ(draw_->BlendTable(beAlpha), nullptr) << c.op;
    EXPECT_TRUE(draw_->Surfaces().empty()) << c.op;
    EXPECT_GE(CursorCount(), 0) << c.op;
    EXPECT_FALSE(kvplatform::display::IsFullScreen(form_->Handle())) << c.op;
  }
  // A window that does not exist cannot take the device.
  TKorvaneDraw orphan(nullptr);
  try {
    orphan.Init(nullptr);
    ADD_FAILURE();
  } catch (const EKvDraw& e) {
    EXPECT_EQ(e.Message(), Text<EKvDraw>(Msg::CooperativeLevelFailed));
  }
}

TEST_F(DrawTest, ResetFailureLeavesTheRendererClosed) {
  draw_->Init(nullptr);
  AddBitmap("keep", 4, 4);
  draw_->CreateSurface("keep", "keep", 0, 0);
  // Reset makes the back and temporary surfaces but keeps the primary, so skipping one call
  // reaches the temporary surface; in Init the same failure needs a skip of 2.
  kvplatform::FailNext("ddraw.CreateSurface", 1, 1);
  try {
    draw_->Reset();
    ADD_FAILURE();
  } catch (const EKvDraw& e) {
    EXPECT_EQ(e.Message(), Text<EKvDraw>(Msg::TempSurfaceFailed));
  }
  EXPECT_FALSE(draw_->Initialized());
  // A successful Reset keeps the sprites, but a failed one closes the device, and they go with it.
  EXPECT_TRUE(draw_->Surfaces().empty());
}

}  // namespace
}  // namespace drawtest
