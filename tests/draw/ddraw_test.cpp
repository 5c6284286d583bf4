// The software DirectDraw on its own: copies with and without the colour key, scaling, fills,
// rectangle checks, locks, the clipper on the windowed primary and reference counts.
#include <thread>

#include "tests/draw/draw_fixture.h"

namespace drawtest {
namespace {

using namespace kvddraw;

// Exercises surfaces through COM-style calls and checks both the returned codes and the pixels
// left behind. SetUp takes a display object through creation, initialisation and cooperative
// level, in that order, since surfaces cannot be created before all three are done. The tests then
// make surfaces from it, write and read them by locking, and release them by hand. Because reading
// a pixel takes a lock of its own, a test must end its own lock before it checks pixels.
class DDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&dd_)),
              DD_OK);
    ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    ASSERT_EQ(dd_->SetCooperativeLevel(form_->Handle(), DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override {
    // The display object was tied to the form's window by SetCooperativeLevel, so it is released
    // before the base class destroys the form.
    SafeRelease(dd_);
    DrawTest::TearDown();
  }
  // Returns a system-memory surface with one reference, which the caller must release. A failure
  // is reported with EXPECT because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  IDirectDrawSurface7* Offscreen(int w, int h) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DD_OK);
    return s;
  }
  IDirectDraw7* dd_ = nullptr;
};

TEST_F(DDrawTest, CopiesKeysAndScales) {
  IDirectDrawSurface7* src = Offscreen(4, 4);
  IDirectDrawSurface7* dst = Offscreen(8, 8);
  // A checkerboard: where x + y is even the pixel is black with its top byte set, elsewhere it is
  // 0x00AABBCC.
  FillSurface(src, [](int x, int y) { return (x + y) % 2 ? 0x00AABBCCu : 0xFF000000u; });
  FillSurface(dst, [](int, int) { return 0x00111111u; });
  DDCOLORKEY black;
  src->SetColorKey(DDCKEY_SRCBLT, &black);
  // Keyed: the black pixels (whatever their unused top byte) are skipped.
  ASSERT_EQ(dst->BltFast(2, 2, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  // Target (2, 2) takes source (0, 0), which is black, so the old value stays. Target (3, 2) takes
  // source (1, 0), which is not.
  EXPECT_EQ(PixelOf(dst, 2, 2), 0x00111111u);
  EXPECT_EQ(PixelOf(dst, 3, 2), 0x00AABBCCu);
  // Unkeyed: copied as they are.
  ASSERT_EQ(dst->BltFast(2, 2, src, nullptr, DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(PixelOf(dst, 2, 2), 0xFF000000u);
  // Scaled 2x: each source pixel covers 2 × 2.
  RECT whole{0, 0, 8, 8};
  ASSERT_EQ(dst->Blt(&whole, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Halving the target position gives the source pixel: (2, 0) and (3, 1) both come from (1, 0),
  // and (4, 0) comes from (2, 0), which is black. No key flag is passed, so black is copied too.
  EXPECT_EQ(PixelOf(dst, 2, 0), 0x00AABBCCu);
  EXPECT_EQ(PixelOf(dst, 3, 1), 0x00AABBCCu);
  EXPECT_EQ(PixelOf(dst, 4, 0), 0xFF000000u);
  // Rectangles outside either surface are refused; so is an empty one.
  RECT outside{6, 6, 10, 10}, empty{2, 2, 2, 4};
  EXPECT_EQ(dst->Blt(&outside, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  EXPECT_EQ(dst->Blt(nullptr, src, &empty, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  // BltFast takes only a position, so the source size decides the extent: 4 pixels from 6 end at
  // 10, past the width of 8.
  EXPECT_EQ(dst->BltFast(6, 6, src, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDRECT);
  // Fills write the raw value.
  DDBLTFX fx;
  fx.dwFillColor = 0xDEADBEEF;
  RECT part{1, 1, 3, 2};
  ASSERT_EQ(dst->Blt(&part, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  // The right and bottom edges are exclusive, so the rectangle covers x 1 and 2 on row 1 only; x 3
  // is the first pixel outside it.
  EXPECT_EQ(PixelOf(dst, 2, 1), 0xDEADBEEFu);
  EXPECT_NE(PixelOf(dst, 3, 1), 0xDEADBEEFu);
  src->Release();
  dst->Release();
}

TEST_F(DDrawTest, LocksAndDeviceContexts) {
  IDirectDrawSurface7* s = Offscreen(16, 8);
  DDSURFACEDESC2 desc;
  RECT r{4, 2, 8, 6};
  ASSERT_EQ(s->Lock(&r, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
  // A row of 16 pixels at 4 bytes takes 64 bytes; the pitch may be larger, so rows must be stepped
  // by it and not by the width.
  EXPECT_GE(desc.lPitch, 64);
  static_cast<std::uint32_t*>(desc.lpSurface)[0] = 0x00ABCDEF;  // pixel (4, 2)
  DDSURFACEDESC2 again;
  // A lock on part of the surface blocks the whole of it: a second lock, a device context and a
  // fill are all refused until Unlock. The fill passes no DDBLTFX, yet the expected answer is
  // still the busy one.
  EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  HDC dc = nullptr;
  EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_SURFACEBUSY);
  ASSERT_EQ(s->Unlock(&r), DD_OK);
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  EXPECT_EQ(PixelOf(s, 4, 2), 0x00ABCDEFu);
  RECT bad{10, 0, 20, 4};
  EXPECT_EQ(s->Lock(&bad, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
  // A canvas on the device context draws in the surface's format.
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  {
    // The inner scope destroys the canvas before the device context it draws on is released.
    TCanvas canvas(dc);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect(TRect(0, 0, 2, 2));
  }
  ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(PixelOf(s, 1, 1), 0x00FF0000u);
  s->Release();
}

TEST_F(DDrawTest, WindowedPrimaryIsClippedToTheWindow) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &primary, nullptr), DD_OK);
  IDirectDrawSurface7* second = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&desc, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
  IDirectDrawSurface7* src = Offscreen(400, 300);
  FillSurface(src, [](int, int) { return 0x0000FF00u; });
  POINT origin{};
  // The primary is addressed in screen coordinates, so the client origin has to be added to the
  // target rectangle.
  ClientToScreen(form_->Handle(), &origin);
  // Beyond the client area: refused without a clipper, clipped with one.
  RECT dest{origin.x - 40, origin.y - 30, origin.x + 360, origin.y + 270};
  // The target is 400 × 300 like the source, so nothing is scaled. Around the 320 × 240 client
  // area it overhangs by 40 pixels left and right and by 30 above and below.
  EXPECT_EQ(primary->Blt(&dest, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
  clipper->SetHWnd(0, form_->Handle());
  primary->SetClipper(clipper);
  clipper->Release();  // the surface holds its own reference
  ASSERT_EQ(primary->Blt(&dest, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(Shown(0, 0), 0x00FF00u);
  EXPECT_EQ(Shown(319, 239), 0x00FF00u);
  src->Release();
  // Only one primary may exist at a time, so this reference must go before the next CreateSurface
  // can succeed.
  primary->Release();
  // Surfaces keep the display object alive; a new primary can be made after the old one went.
  ASSERT_EQ(dd_->CreateSurface(&desc, &primary, nullptr), DD_OK);
  primary->Release();
}

TEST_F(DDrawTest, InterfaceRules) {
  // A separate object is needed because SetUp has already initialised dd_, and the errors below
  // depend on each step not having been taken yet.
  IDirectDraw7* fresh = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&fresh)),
            DD_OK);
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* s = nullptr;
  EXPECT_EQ(fresh->CreateSurface(&desc, &s, nullptr), DDERR_NOTINITIALIZED);
  ASSERT_EQ(fresh->Initialize(nullptr), DD_OK);
  EXPECT_EQ(fresh->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
  EXPECT_EQ(fresh->CreateSurface(&desc, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(fresh->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
  void* unknown = nullptr;
  ASSERT_EQ(fresh->QueryInterface(IID_IUnknown, &unknown), DD_OK);
  // COM identity: asking for IUnknown gives the same pointer for the same object. The successful
  // query also adds a reference, the second one.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(fresh));
  // Starts non-null so that the check below shows a failed query clearing the pointer.
  void* none = &unknown;
  EXPECT_EQ(fresh->QueryInterface(IID_IDirectDrawSurface7, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(fresh->QueryInterface(IID_IDirectDraw7, nullptr), DDERR_INVALIDPARAMS);
  {
    kvplatform::ScopedFailures failures;
    kvplatform::FailNext("ddraw.QueryInterface");
    EXPECT_EQ(fresh->QueryInterface(IID_IDirectDraw7, &none), E_NOINTERFACE);
  }
  // Creation and the IUnknown query hold two references and this makes three. The failed queries,
  // the forced one included, added none, so three releases reach zero.
  EXPECT_EQ(fresh->AddRef(), 3u);
  EXPECT_EQ(fresh->Release(), 2u);
  EXPECT_EQ(fresh->Release(), 1u);
  EXPECT_EQ(fresh->Release(), 0u);
  const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &unknown),
            REGDB_E_CLASSNOTREG);
  // A thread that has not initialised COM gets no object.
  HRESULT elsewhere = DD_OK;
  // COM is initialised per thread, so this one starts without it. The join comes before the
  // results are read, which makes capturing them by reference sound.
  std::thread([&] {
    elsewhere = CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &unknown);
  }).join();
  EXPECT_EQ(elsewhere, CO_E_NOTINITIALIZED);
  EXPECT_EQ(unknown, nullptr);
}

}  // namespace
}  // namespace drawtest
