// The 3D renderer's device lifecycle: construction, the software fallback of Init, the depth
// buffer, Init3DSystem's matrices, light and states, Reset and ResetAll, and every set-up
// failure.
#include <algorithm>
#include <cmath>

#include "korvane/3d/cpu_feature.h"
#include "korvane/3d/kv3dobj.h"
#include "tests/3d/three_d_fixture.h"

namespace test3d {
namespace {

namespace Msg = KorvaneSystem::Messages::D3D;
using KorvaneSystem::EKv3D;
using KorvaneSystem::EKvDraw;
using namespace kvd3d;

// Drives the renderer through opening, reopening and closing, and checks what it holds after each
// stage. Most tests share d3d_ from the fixture: they call Init, read the device's own state back
// through its getters, and then use CleanUp, SetWidth, SetFullScreen or Reset to show what
// survives. Failures are injected by operation name with kvplatform::FailNext just before the call
// under test, and the resulting exception text is compared with the expected message. Surfaces,
// textures, models and queued geometry are the state at stake, because a rebuild has to recreate
// or drop each kind consistently.
constexpr float kQ = 50.0f / 49.0f;  // the projection's depth scale, 1.0204082

// Uses its own object instead of d3d_, so nothing a set-up step may have changed can hide a wrong
// default.
TEST_F(ThreeDTest, NewObjectHasTheDefaults) {
  TKorvane3D fresh(nullptr);
  EXPECT_FALSE(fresh.Initialized());
  EXPECT_TRUE(fresh.UseHAL());
  EXPECT_EQ(fresh.ClearColor(), 0);
  // 8421504 is 0x808080, a mid grey with equal red, green and blue, so the byte order of the
  // colour does not matter here.
  EXPECT_EQ(fresh.AmbientColor(), 8421504);
  EXPECT_FALSE(fresh.MatricesChanged());
  EXPECT_EQ(fresh.WorldMatrix(), TKorvane3DMatrix::Identity());
  // Value-initialised to sixteen zeros. Only the world matrix starts as identity; the others stay
  // zero until the system set-up fills them, which later tests use as a sign of whether that
  // set-up ran.
  const TKorvane3DMatrix zero{};
  EXPECT_EQ(fresh.ViewMatrix(), zero);
  EXPECT_EQ(fresh.ProjectionMatrix(), zero);
  EXPECT_EQ(fresh.ScreenMatrix(), zero);
  EXPECT_EQ(fresh.CompositeMatrix(), zero);
  EXPECT_EQ(fresh.Device(), nullptr);
  EXPECT_EQ(fresh.Direct3D(), nullptr);
  EXPECT_EQ(fresh.ZBuffer(), nullptr);
  EXPECT_FALSE(fresh.FlatShading());
  EXPECT_EQ(fresh.CurrentAlphaBlend(), abNone);
  EXPECT_EQ(fresh.CurrentMultiTexture(), mtNone);
  // Walks the blend effects by integer value, so it relies on abNone to abMul being consecutive. A
  // new effect placed after abMul would not be covered.
  for (int e = abNone; e <= abMul; ++e) {
    EXPECT_EQ(fresh.UntexturedQueue(static_cast<TAlphaBlendEffect>(e)).Count(), 0);
    EXPECT_EQ(fresh.UntexturedQueue(static_cast<TAlphaBlendEffect>(e)).Step(), 10);
  }
  for (int s = 0; s < 8; ++s) EXPECT_EQ(fresh.StageTexture(s), nullptr);
  // Today's processors have no 3DNow!; the flag follows the query either way.
  EXPECT_EQ(Has3DNow, GetCpuFeature(CpuFeature::k3DNow) == 1);
  Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Korvane", "TKorvane3D"));
  // CleanUp on a component never opened, twice, releases nothing and raises nothing.
  fresh.CleanUp();
  fresh.CleanUp();
  EXPECT_FALSE(fresh.Initialized());
}

// The depth buffer of each display format: its own bit count, else 16 bits.
class DepthBufferTest : public ThreeDTest, public ::testing::WithParamInterface<int> {
 protected:
  // The parameter is the display's bits per pixel, handed to the fixture before the test body
  // runs.
  DepthBufferTest() : ThreeDTest(GetParam()) {}
};

TEST_P(DepthBufferTest, InitFallsBackToTheSoftwareDeviceWithADepthBuffer) {
  // Precondition for the fallback check: hardware must be wanted at first, or the flag being false
  // after Init would prove nothing.
  ASSERT_TRUE(d3d_->UseHAL());
  d3d_->Init(nullptr);
  EXPECT_TRUE(d3d_->Initialized());
  EXPECT_FALSE(d3d_->UseHAL());  // no hardware device here
  ASSERT_NE(d3d_->Device(), nullptr);
  ASSERT_NE(d3d_->ZBuffer(), nullptr);
  D3DDEVICEDESC7 caps;
  ASSERT_EQ(d3d_->Device()->GetCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.deviceGUID, IID_IDirect3DRGBDevice);

  const kvddraw::DDSURFACEDESC2 back = DescOf(d3d_->BackSurface());
  // The software device renders into system memory, so the exact capability set matters: a back
  // surface placed in video memory would fail this equality.
  EXPECT_EQ(back.ddsCaps.dwCaps, kvddraw::DDSCAPS_OFFSCREENPLAIN | kvddraw::DDSCAPS_3DDEVICE |
                                     kvddraw::DDSCAPS_SYSTEMMEMORY);
  const kvddraw::DDSURFACEDESC2 depth = DescOf(d3d_->ZBuffer());
  EXPECT_EQ(depth.dwWidth, 640u);
  EXPECT_EQ(depth.dwHeight, 480u);
  EXPECT_TRUE(depth.ddsCaps.dwCaps & kvddraw::DDSCAPS_ZBUFFER);
  EXPECT_TRUE(depth.ddpfPixelFormat.dwFlags & kvddraw::DDPF_ZBUFFER);
  const DWORD backBits = back.ddpfPixelFormat.dwRGBBitCount;
  // Only a 32-bit back surface gets a depth buffer of equal width. The 15, 16 and 24-bit displays
  // are expected to end with 16 bits of depth.
  EXPECT_EQ(depth.ddpfPixelFormat.dwRGBBitCount, backBits == 32 ? 32u : 16u) << backBits;
  kvddraw::DDSCAPS2 want;
  want.dwCaps = kvddraw::DDSCAPS_ZBUFFER;
  kvddraw::IDirectDrawSurface7* attached = nullptr;
  ASSERT_EQ(d3d_->BackSurface()->GetAttachedSurface(&want, &attached), kvddraw::DD_OK);
  EXPECT_EQ(attached, d3d_->ZBuffer());
  // GetAttachedSurface hands out a counted reference, as COM getters do, so it must be given back
  // or the depth surface would outlive the renderer's CleanUp.
  attached->Release();

  // Cleared to the far plane, the depth buffer passes a nearer triangle and keeps out a farther
  // one drawn after it.
  auto triangle = [&](float z, std::uint32_t color) {
    // The vertices are already in screen space with rhw 1, so z goes to the depth test as written
    // and no matrix affects the result.
    const TKorvane3DTLVertex v[3] = {{100, 100, z, 1, color, 0, 0, 0},
                                     {300, 100, z, 1, color, 0, 0, 0},
                                     {100, 300, z, 1, color, 0, 0, 0}};
    d3d_->Device()->DrawPrimitive(D3DPT_TRIANGLELIST, kTLVertexFvf, v, 3, 0);
  };
  Frame([&] {
    d3d_->Device()->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    triangle(0.5f, 0xFFFFFFFF);
    triangle(0.75f, 0xFF000000);
    d3d_->Device()->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
  });
  // Pixel (150, 150) is inside both triangles: its offsets from the corner at (100, 100) add up to
  // 100, under the 200 of the slanted edge. The later black triangle would show here if depth
  // testing let it through.
  EXPECT_NE(PixelOf(d3d_->BackSurface(), 150, 150), 0u);
}

// Covers displays with 15, 16, 24 and 32 bits per pixel; 24 is the case where colour and depth
// widths differ most visibly.
INSTANTIATE_TEST_SUITE_P(Displays, DepthBufferTest, ::testing::Values(15, 16, 24, 32));

TEST_F(ThreeDTest, TheHardwareAttemptAloneOpensNothingAndInitSystemIsSeparate) {
  // There is no hardware device: the attempt fails as a device creation and closes everything.
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->Init(nullptr, true); }), Text<EKv3D>(Msg::DeviceFailed));
  EXPECT_EQ(d3d_->DirectDrawObject(), nullptr);
  // The failed attempt leaves the preference alone; switching to software belongs to the fallback,
  // not to the attempt.
  EXPECT_TRUE(d3d_->UseHAL());

  // The software device alone: no pixel mode, no matrices, not initialised.
  d3d_->Init(nullptr, false);
  // A device exists, yet Initialized stays false: the flag stands for the completed system set-up,
  // not for an open device.
  EXPECT_FALSE(d3d_->Initialized());
  EXPECT_FALSE(d3d_->UseHAL());
  ASSERT_NE(d3d_->Device(), nullptr);
  EXPECT_EQ(d3d_->PixelSize(), 0);
  EXPECT_EQ(d3d_->ViewMatrix(), TKorvane3DMatrix{});
  // Despite the variable's name, the state read is specular enable. System set-up turns it on, so
  // 0 shows that step has not run, and the starting 99 shows the getter really wrote a value.
  DWORD lighting = 99;
  d3d_->Device()->GetRenderState(D3DRENDERSTATE_SPECULARENABLE, &lighting);
  EXPECT_EQ(lighting, 0u);
  // Operations that need the initialised state refuse.
  const std::string notInit = Text<EKv3D>(Msg::NotInitialized);
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->CreateTexture("t", "t", 0, 0); }), notInit);
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->Reset(); }), notInit);
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->ResetAll(); }), notInit);
  d3d_->CleanUp();
  EXPECT_EQ(d3d_->Device(), nullptr);
  EXPECT_EQ(d3d_->DirectDrawObject(), nullptr);
}

TEST_F(ThreeDTest, InitSystemSetsTheMatricesLightAndStates) {
  // The framework keeps red in the low byte, while Direct3D expects it in bits 16 to 23. 0x0000FF
  // must therefore reach the device as 0x00FF0000, which the state table below checks.
  d3d_->SetAmbientColor(0x0000FF);  // red in the framework's colour
  d3d_->Init(nullptr);

  TKorvane3DMatrix view = TKorvane3DMatrix::Identity();
  // Indices are one-based, row then column, and points are row vectors, so row 4 holds the
  // translation: the view moves the world 6 units along z.
  view(4, 3) = 6;
  EXPECT_EQ(d3d_->ViewMatrix(), view);
  TKorvane3DMatrix projection{};
  // The x and y scales 1.5 and 2 stand in the ratio 480 to 640, which keeps shapes undistorted on
  // the 640 by 480 surface.
  projection(1, 1) = 1.5f;
  projection(2, 2) = 2;
  projection(3, 3) = 1.0204082f;
  // Copies the view-space z into w, which makes the later division by w give perspective.
  projection(3, 4) = 1;
  projection(4, 3) = -1.0204082f;
  EXPECT_EQ(d3d_->ProjectionMatrix(), projection);
  TKorvane3DMatrix screen = TKorvane3DMatrix::Identity();
  // Maps the clip range -1 to 1 onto 640 by 480 pixels: x becomes 320x + 320 and y becomes -240y +
  // 240. The minus sign is needed because screen y grows downwards.
  screen(1, 1) = 320;
  screen(2, 2) = -240;
  screen(4, 1) = 320;
  screen(4, 2) = 240;
  screen(4, 3) = 0;
  EXPECT_EQ(d3d_->ScreenMatrix(), screen);
  EXPECT_TRUE(d3d_->MatricesChanged());

  // The device holds the same view and projection.
  D3DMATRIX d;
  d3d_->Device()->GetTransform(D3DTRANSFORMSTATE_VIEW, &d);
  EXPECT_EQ(d._43, 6);
  EXPECT_EQ(d._11, 1);
  d3d_->Device()->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &d);
  EXPECT_EQ(d._11, 1.5f);
  EXPECT_EQ(d._34, 1);
  EXPECT_EQ(d._44, 0);

  // The origin through world · view · projection · screen lands on the centre pixel.
  const TKorvane3DMatrix m = Multiply(
      Multiply(Multiply(d3d_->WorldMatrix(), d3d_->ViewMatrix()), d3d_->ProjectionMatrix()),
      d3d_->ScreenMatrix());
  TKorvane3DTLVertex origin{0, 0, 0, 1, 0, 0, 0, 0};
  // Source and destination are the same vertex. The rhw field receives w itself, not its
  // reciprocal, so the checks below divide by it.
  VertexTransform(&origin, &origin, &m, 1);
  EXPECT_FLOAT_EQ(origin.sx / origin.rhw, 320);
  EXPECT_FLOAT_EQ(origin.sy / origin.rhw, 240);
  // Depth is (z · kQ - kQ) / z: z = 1 gives 0 and z = 50 gives 1. For the origin, moved to z = 6,
  // it is 5 · kQ / 6, about 0.85.
  EXPECT_FLOAT_EQ(origin.sz / origin.rhw, (6 * kQ - kQ) / 6);
  EXPECT_FLOAT_EQ(origin.rhw, 6);

  D3DLIGHT7 light;
  d3d_->Device()->GetLight(0, &light);
  EXPECT_EQ(light.dltType, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light.dcvDiffuse.r, 1);
  EXPECT_EQ(light.dcvDiffuse.a, 0);
  EXPECT_EQ(light.dcvSpecular.g, 1);
  EXPECT_EQ(light.dcvAmbient.b, 0);
  EXPECT_EQ(light.dvDirection.x, -1);
  EXPECT_EQ(light.dvDirection.z, 1);
  EXPECT_EQ(light.dvAttenuation0, 1);
  // The square root of the largest float is the greatest range Direct3D 7 accepts, since the
  // square of the range must still fit in a float.
  EXPECT_FLOAT_EQ(light.dvRange, std::sqrt(3.4028235e38f));
  BOOL enabled = 0;
  // Defining a light and enabling it are separate device calls, so the light's values alone would
  // not show that it shines.
  d3d_->Device()->GetLightEnable(0, &enabled);
  EXPECT_TRUE(enabled);

  struct State {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const State states[] = {
      {D3DRENDERSTATE_AMBIENT, 0x00FF0000},
      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
      {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
      {D3DRENDERSTATE_DITHERENABLE, 1},
      {D3DRENDERSTATE_SPECULARENABLE, 1},
      {D3DRENDERSTATE_LIGHTING, 1},
      {D3DRENDERSTATE_CLIPPING, 1},
      {D3DRENDERSTATE_NORMALIZENORMALS, 1},
      {D3DRENDERSTATE_ZWRITEENABLE, 1},
      {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1},
      {D3DRENDERSTATE_ZENABLE, 0},  // screen-space quads are drawn without depth testing
  };
  for (const State& s : states) {
    // 0xDEAD matches no expected value in the table, so a getter that fails without writing is
    // reported as a mismatch.
    DWORD value = 0xDEAD;
    d3d_->Device()->GetRenderState(s.state, &value);
    EXPECT_EQ(value, s.value) << s.state;
  }
  struct Stage {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD value;
  };
  // Stage 0 multiplies the texture by the vertex colour; stage 1 starts disabled, with its
  // arguments already prepared. Its coordinate index is 0 because the screen vertex carries a
  // single tu, tv pair.
  const Stage stages[] = {
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
      {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},   {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
      {0, D3DTSS_MINFILTER, D3DTFN_LINEAR},   {0, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
      {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
      {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {1, D3DTSS_TEXCOORDINDEX, 0},
  };
  for (const Stage& s : stages) {
    DWORD value = 0xDEAD;
    d3d_->Device()->GetTextureStageState(s.stage, s.state, &value);
    EXPECT_EQ(value, s.value) << s.stage << " " << s.state;
  }
  D3DVIEWPORT7 viewport;
  d3d_->Device()->GetViewport(&viewport);
  EXPECT_EQ(viewport.dwWidth, 640u);
  EXPECT_EQ(viewport.dwHeight, 480u);
  EXPECT_EQ(viewport.dvMaxZ, 1);
}

TEST_F(ThreeDTest, ChangingWidthRebuildsTheDeviceAndReloadsSpritesTexturesAndModels) {
  AddBitmap("sprite", 8, 8);
  AddBitmap("tex", 64, 32);
  d3d_->Init(nullptr);
  d3d_->CreateSurface("s", "sprite", 4, 4);
  d3d_->CreateTexture("tex", "tex", 16, 8);
  // A model of one empty record, named "m", whose stage-0 texture is the same bitmap. Were the
  // models loaded again before the textures, theirs (of one whole cell) would be kept.
  std::vector<std::uint8_t> record(380, 0);
  record[0] = 'm';
  std::copy_n("tex", 3, record.begin() + 42);
  resources_.push_back(std::make_unique<kvplatform::OwnedResource>("KORVANEX", "model", record));
  d3d_->CreateObject("model", "model");
  ASSERT_EQ(d3d_->Objects().count("model"), 1u);
  d3d_->SetTexture("tex", 0);
  // Borrowed from the renderer's owning pointer and valid only until SetWidth rebuilds the
  // textures. The checks after the resize must look the texture up again.
  const TKorvane3DTexture* before = d3d_->Textures().at("tex").get();
  d3d_->DrawTexture(0, 0, 1, 1, kOpaqueWhite, 0, abAlpha);
  // One DrawTexture call adds two to the queue's count; the nonzero start gives the zero after the
  // resize its meaning.
  ASSERT_EQ(before->Queue(abAlpha).Count(), 2);

  d3d_->SetWidth(320);
  EXPECT_TRUE(d3d_->Initialized());
  EXPECT_EQ(DescOf(d3d_->BackSurface()).dwWidth, 320u);
  EXPECT_EQ(DescOf(d3d_->ZBuffer()).dwWidth, 320u);
  // Half of the new width: 320 / 2 = 160.
  EXPECT_EQ(d3d_->ScreenMatrix()(1, 1), 160);
  ASSERT_EQ(d3d_->Surfaces().count("s"), 1u);
  EXPECT_EQ(d3d_->Surfaces().at("s")->CellWidth, 4);
  ASSERT_EQ(d3d_->Textures().count("tex"), 1u);
  const TKorvane3DTexture& after = *d3d_->Textures().at("tex");
  EXPECT_EQ(after.FileName(), "tex");
  // The 64 by 32 bitmap must keep the 16 by 8 cells given to CreateTexture, so the rebuild has to
  // remember these arguments along with the name.
  EXPECT_EQ(after.CellWidth(), 16);
  EXPECT_EQ(after.CellHeight(), 8);
  EXPECT_EQ(after.Queue(abAlpha).Count(), 0);  // a fresh texture: nothing queued survives
  EXPECT_EQ(d3d_->StageTexture(0), nullptr);   // nor a binding to the old one
  ASSERT_EQ(d3d_->Objects().count("model"), 1u);
  EXPECT_EQ(d3d_->Objects().at("model")->FileName(), "model");
  ASSERT_NE(d3d_->Objects().at("model")->Root(), nullptr);
  EXPECT_EQ(d3d_->Objects().at("model")->Root()->Name(), "m");
}

TEST_F(ThreeDTest, ACleanUpForgetsQueuesAndBindings) {
  AddBitmap("tex", 8, 8);
  d3d_->Init(nullptr);
  d3d_->CreateTexture("t", "tex", 0, 0);
  d3d_->SetTexture("t", 1);
  d3d_->DrawTexture(0, 0, 1, 1, kOpaqueWhite, 0, abAdd);  // untextured: stage 0 is empty
  // Stores a raw pointer to the texture in a bucket. CleanUp destroys that texture, so a bucket
  // entry left behind would point to freed memory.
  d3d_->MutableBucket(3).push_back({0, nullptr, d3d_->StageTexture(1), {}});
  d3d_->CleanUp();
  EXPECT_EQ(d3d_->StageTexture(1), nullptr);
  EXPECT_EQ(d3d_->UntexturedQueue(abAdd).Count(), 0);
  EXPECT_TRUE(d3d_->Bucket(3).empty());
  EXPECT_TRUE(d3d_->Textures().empty());
  EXPECT_EQ(d3d_->Device(), nullptr);
  EXPECT_EQ(d3d_->ZBuffer(), nullptr);
  EXPECT_EQ(d3d_->Direct3D(), nullptr);
  d3d_->CleanUp();
  EXPECT_FALSE(d3d_->Initialized());
}

// One injected failure: operation op fails count times after skip successful calls, in the given
// screen mode, and Init must then raise message.
struct SetupFailure {
  const char* op;
  int count;
  int skip;
  bool fullScreen;
  const char* message;
};

TEST_F(ThreeDTest, EverySetupFailureHasItsMessage) {
  // CreateSurface is reached four times in a fixed order, so skip selects the victim: 0 the
  // primary, 1 the back, 2 the temporary and 3 the depth surface. Adding or reordering surface
  // creation in Init means adjusting these numbers.
  const SetupFailure cases[] = {
      {"ddraw.CoCreateInstance", 1, 0, false, Msg::ComCreateFailed},
      {"ddraw.Initialize", 1, 0, false, Msg::InitFailed},
      {"ddraw.SetCooperativeLevel", 1, 0, false, Msg::CooperativeLevelFailed},
      {"ddraw.SetCooperativeLevel", 1, 0, true, Msg::CooperativeLevelFailed},
      {"ddraw.SetDisplayMode", 1, 0, true, Msg::DisplayModeFailed},
      {"ddraw.CreateSurface", 1, 0, false, Msg::PrimarySurfaceFailed},
      {"ddraw.CreateSurface", 1, 1, false, Msg::BackSurfaceFailed},
      {"ddraw.CreateSurface", 1, 2, false, Msg::TempSurfaceFailed},
      {"d3d.QueryInterface", 1, 0, false, Msg::DeviceFailed},  // no 3D object, no device
      {"d3d.CreateDevice", 1, 0, false, Msg::DeviceFailed},
      {"ddraw.CreateSurface", 1, 3, false, Msg::ZBufferFailed},
      {"ddraw.AddAttachedSurface", 1, 0, false, Msg::ZBufferAttachFailed},
      {"d3d.SetRenderTarget", 1, 0, false, Msg::RenderTargetFailed},
      {"ddraw.CreateClipper", 1, 0, false, Msg::ClipperFailed},
      {"d3d.SetViewport", 1, 0, false, Msg::ViewportFailed},
  };
  AddBitmap("keep", 4, 4);
  for (const SetupFailure& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " after " + std::to_string(c.skip));
    d3d_->SetFullScreen(c.fullScreen);
    // With hardware wanted, its attempt would come first and could use up the single failure,
    // after which the software fallback would succeed and no message would appear.
    d3d_->SetUseHAL(false);
    // Opens successfully first and loads a texture, so that the failing Init has an older device
    // and content to dispose of. The failure must be armed only after this.
    d3d_->Init(nullptr);
    d3d_->CreateTexture("keep", "keep", 0, 0);
    kvplatform::FailNext(c.op, c.count, c.skip);
    EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->Init(nullptr); }), Text<EKv3D>(c.message));
    // Drops whatever was not consumed, so that one case cannot disturb the next one's successful
    // Init.
    kvplatform::ClearFailures();
    EXPECT_FALSE(d3d_->Initialized());
    EXPECT_EQ(d3d_->DirectDrawObject(), nullptr);
    EXPECT_EQ(d3d_->BackSurface(), nullptr);
    EXPECT_EQ(d3d_->Device(), nullptr);
    EXPECT_EQ(d3d_->ZBuffer(), nullptr);
    EXPECT_EQ(d3d_->Direct3D(), nullptr);
    EXPECT_TRUE(d3d_->Textures().empty());
    // A failure in the full-screen cases must also give the display back, not only release the
    // objects.
    EXPECT_FALSE(kvplatform::display::IsFullScreen(form_->Handle()));
  }
  // Full screen opens without a clipper; leaving it re-opens the device in the window.
  d3d_->SetFullScreen(true);
  d3d_->Init(nullptr);
  EXPECT_TRUE(d3d_->Initialized());
  EXPECT_TRUE(kvplatform::display::IsFullScreen(form_->Handle()));
  d3d_->SetFullScreen(false);
  EXPECT_TRUE(d3d_->Initialized());
  EXPECT_FALSE(kvplatform::display::IsFullScreen(form_->Handle()));
  EXPECT_NE(d3d_->ZBuffer(), nullptr);
}

TEST_F(ThreeDTest, NoDepthFormatLeavesThePartlyOpenedDeviceUntilCleanUp) {
  d3d_->SetUseHAL(false);
  // Two failures are needed, as the search for a depth format enumerates a second time for 16 bits
  // when the first try gives nothing.
  kvplatform::FailNext("d3d.EnumZBufferFormats", 2);
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->Init(nullptr); }), Text<EKv3D>(Msg::ZBufferFormatFailed));
  EXPECT_FALSE(d3d_->Initialized());
  // Unlike the failures in the table above, this one keeps the device open, so the caller has to
  // run CleanUp before the resources are gone.
  EXPECT_NE(d3d_->Device(), nullptr);
  EXPECT_EQ(d3d_->ZBuffer(), nullptr);
  d3d_->CleanUp();
  EXPECT_EQ(d3d_->Device(), nullptr);
  EXPECT_EQ(d3d_->DirectDrawObject(), nullptr);
  // One failed enumeration is made up by the 16-bit one.
  kvplatform::FailNext("d3d.EnumZBufferFormats", 1);
  d3d_->Init(nullptr);
  EXPECT_EQ(DescOf(d3d_->ZBuffer()).ddpfPixelFormat.dwRGBBitCount, 16u);
}

TEST_F(ThreeDTest, ResetAllFailureLeavesTheRendererClosed) {
  AddBitmap("keep", 4, 4);
  d3d_->Init(nullptr);
  d3d_->CreateTexture("keep", "keep", 0, 0);
  // Armed after Init, which has already settled on the software device, so Reset has no other
  // device kind left to fall back to.
  kvplatform::FailNext("d3d.CreateDevice");
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->Reset(); }), Text<EKv3D>(Msg::DeviceFailed));
  EXPECT_FALSE(d3d_->Initialized());
  EXPECT_TRUE(d3d_->Textures().empty());
}

}  // namespace
}  // namespace test3d
