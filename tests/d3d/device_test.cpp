// The Direct3D object and device: how they are reached and made, what they report, each
// creation step's injected failure, states kept and refused, clearing.
#include <algorithm>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

TEST_F(D3DTest, Direct3DIsPartOfTheDirectDrawObject) {
  // The Direct3D interface shares the DirectDraw object's count: each reference keeps both.
  IDirect3D7* again = nullptr;
  ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&again)), D3D_OK);
  // Asking again yields the same pointer, and asking the Direct3D interface for DirectDraw leads
  // back to the first object. Both answers carry a reference, released below.
  EXPECT_EQ(again, d3d_);
  IDirectDraw7* back = nullptr;
  ASSERT_EQ(d3d_->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&back)), D3D_OK);
  EXPECT_EQ(back, dd_);
  back->Release();
  again->Release();
  // A device holds the object: releasing every other reference leaves it working.
  Device(8, 8);
  SafeRelease(d3d_);
  for (auto* s : surfaces_) s->Release();
  // Emptied together with the releases, since TearDown goes through the list again.
  surfaces_.clear();
  SafeRelease(dd_);
  IDirect3D7* owner = nullptr;
  // From here on the device is what keeps the object and the target alive. Both are fetched back
  // from it, and a second device made from them shows that they still work.
  ASSERT_EQ(device_->GetDirect3D(&owner), D3D_OK);
  IDirect3DDevice7* second = nullptr;
  IDirectDrawSurface7* target = nullptr;
  ASSERT_EQ(device_->GetRenderTarget(&target), D3D_OK);
  EXPECT_EQ(owner->CreateDevice(IID_IDirect3DRGBDevice, target, &second), D3D_OK);
  second->Release();
  target->Release();
  owner->Release();
}

// Tries one unsuitable argument at a time against an otherwise valid call, first for the device
// and then for the attached depth buffer.
TEST_F(D3DTest, CreationRefusesWhatCannotBeDrawnOn) {
  IDirect3DDevice7* device = nullptr;
  IDirectDrawSurface7* target = Target(8, 8);
  // No hardware device exists.
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, target, &device), D3DERR_INVALID_DEVICE);
  // A refused creation leaves the caller's pointer null.
  EXPECT_EQ(device, nullptr);
  // A surface made without DDSCAPS_3DDEVICE, and a format the rasteriser does not write.
  IDirectDrawSurface7* plain =
      Surface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, TargetFormat(32));
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, plain, &device), DDERR_INVALIDCAPS);
  DDPIXELFORMAT bgr = TargetFormat(32);
  // With red and blue exchanged the pixel size is still 32 bits, so only the order of the channels
  // can be the reason for the refusal.
  std::swap(bgr.dwRBitMask, bgr.dwBBitMask);
  IDirectDrawSurface7* odd = Surface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, bgr);
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, odd, &device), DDERR_INVALIDPIXELFORMAT);
  // The same call with a proper target succeeds, which ties the refusals above to the argument
  // that was changed.
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, target, &device), D3D_OK);
  // A depth buffer must match its surface's size; one per surface.
  EXPECT_EQ(target->AddAttachedSurface(Depth(4, 4, 16)), DDERR_CANNOTATTACHSURFACE);
  // The size fits here, but the surface is a colour target and not a depth buffer.
  EXPECT_EQ(target->AddAttachedSurface(Target(8, 8)), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(target->AddAttachedSurface(Depth(8, 8, 16)), DD_OK);
  // This buffer would fit by size. It is refused because the 16-bit one is already attached.
  EXPECT_EQ(target->AddAttachedSurface(Depth(8, 8, 32)), DDERR_SURFACEALREADYATTACHED);
  // A local device is not known to the fixture, so the test has to release it.
  device->Release();
}

// Each step the 3D component takes, failed once by name.
TEST_F(D3DTest, EveryCreationStepCanBeMadeToFail) {
  IDirectDrawSurface7* target = Target(8, 8);
  IDirectDrawSurface7* depth = Depth(8, 8, 16);
  IDirect3DDevice7* device = nullptr;
  // A lambda without captures converts to the plain function pointer that the enumerations take.
  auto none = [](DDPIXELFORMAT*, void*) -> HRESULT { return D3DENUMRET_OK; };

  // Names the step that is to fail. With no counts given, it is the very next call of that step
  // that fails, so each one is armed just before its call.
  kvplatform::FailNext("d3d.QueryInterface");
  IDirect3D7* d3d = nullptr;
  // This step reports E_NOINTERFACE, while the others in this test report DDERR_GENERIC.
  EXPECT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), E_NOINTERFACE);
  kvplatform::FailNext("d3d.CreateDevice");
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, target, &device), DDERR_GENERIC);
  kvplatform::FailNext("d3d.EnumZBufferFormats");
  EXPECT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DRGBDevice, none, nullptr), DDERR_GENERIC);
  kvplatform::FailNext("ddraw.AddAttachedSurface");
  EXPECT_EQ(target->AddAttachedSurface(depth), DDERR_GENERIC);

  // Creation failed a few lines up and works now, with the same arguments. The remaining steps
  // need this device.
  ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, target, &device), D3D_OK);
  kvplatform::FailNext("d3d.SetRenderTarget");
  EXPECT_EQ(device->SetRenderTarget(target, 0), DDERR_GENERIC);
  D3DVIEWPORT7 vp{0, 0, 8, 8, 0, 1};
  kvplatform::FailNext("d3d.SetViewport");
  EXPECT_EQ(device->SetViewport(&vp), DDERR_GENERIC);
  D3DDEVICEDESC7 caps;
  kvplatform::FailNext("d3d.GetCaps");
  EXPECT_EQ(device->GetCaps(&caps), DDERR_GENERIC);
  kvplatform::FailNext("d3d.EnumTextureFormats");
  EXPECT_EQ(device->EnumTextureFormats(none, nullptr), DDERR_GENERIC);
  // Each failure was used once: the same calls now succeed.
  EXPECT_EQ(device->SetRenderTarget(target, 0), D3D_OK);
  EXPECT_EQ(device->SetViewport(&vp), D3D_OK);
  EXPECT_EQ(device->GetCaps(&caps), D3D_OK);
  device->Release();
}

TEST_F(D3DTest, FormatsAreListedInOrder) {
  std::vector<DDPIXELFORMAT> formats;
  // The vector arrives through the context pointer, because a callback passed as a plain function
  // pointer cannot capture it.
  auto collect = [](DDPIXELFORMAT* f, void* context) -> HRESULT {
    static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*f);
    return D3DENUMRET_OK;
  };
  ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DRGBDevice, collect, &formats), D3D_OK);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].dwFlags, DDPF_ZBUFFER);
  EXPECT_EQ(formats[0].dwRGBBitCount, 16u);
  EXPECT_EQ(formats[1].dwRGBBitCount, 32u);
  EXPECT_EQ(formats[1].dwGBitMask, 0xFFFFFF00u);  // 24 bits of depth
  // The formats are asked for per device type, and the hardware type is refused here as it is by
  // CreateDevice.
  EXPECT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, collect, &formats),
            D3DERR_INVALID_DEVICE);

  Device(8, 8);
  formats.clear();
  ASSERT_EQ(device_->EnumTextureFormats(collect, &formats), D3D_OK);
  ASSERT_EQ(formats.size(), 6u);
  // Both arrays follow the order of enumeration. The first four are 1-5-5-5, 4-4-4-4, 5-6-5 and
  // 5-5-5. Entries 0 and 3, like 4 and 5, have the same red mask and are told apart by alpha.
  const DWORD alpha[] = {0x8000, 0xF000, 0, 0, 0xFF000000u, 0};
  const DWORD red[] = {0x7C00, 0x0F00, 0xF800, 0x7C00, 0xFF0000, 0xFF0000};
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].dwRGBAlphaBitMask, alpha[i]) << i;
    EXPECT_EQ(formats[i].dwRBitMask, red[i]) << i;
    // The flag and the mask must agree: a format claims alpha exactly when its alpha mask is not
    // zero.
    EXPECT_EQ((formats[i].dwFlags & DDPF_ALPHAPIXELS) != 0, alpha[i] != 0) << i;
  }
  // A callback that answers cancel stops the enumeration.
  formats.clear();
  auto first = [](DDPIXELFORMAT* f, void* context) -> HRESULT {
    static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*f);
    return D3DENUMRET_CANCEL;
  };
  ASSERT_EQ(device_->EnumTextureFormats(first, &formats), D3D_OK);
  // The callback stores the format before it cancels, so one entry is left. Cancelling is not an
  // error: the enumeration still returned D3D_OK.
  EXPECT_EQ(formats.size(), 1u);
}

TEST_F(D3DTest, CapsReportTheTextureLimitsATestSets) {
  Device(8, 8);
  D3DDEVICEDESC7 caps;
  ASSERT_EQ(device_->GetCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.dwMaxTextureWidth, 2048u);
  EXPECT_TRUE(caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_FALSE(caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
  EXPECT_EQ(caps.deviceGUID, IID_IDirect3DRGBDevice);
  // The device already exists, yet its next report shows the new limits, so they are looked up
  // when GetCaps is called and not when the device is made. The zeros are reported as they stand.
  SetTextureLimits({0, 0, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY});
  ASSERT_EQ(device_->GetCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.dwMaxTextureWidth, 0u);
  EXPECT_EQ(caps.dwMaxTextureHeight, 0u);
  EXPECT_TRUE(caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
  // Empty limits bring the defaults back. TearDown does not do this, so a test that sets limits
  // has to.
  SetTextureLimits({});
  ASSERT_EQ(device_->GetCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.dwMaxTextureWidth, 2048u);
}

TEST_F(D3DTest, StatesAreKeptAndReadBack) {
  Device(8, 8, 32, 16);
  DWORD v = 0;
  // Depth testing starts on because a depth buffer was attached before the device was made.
  ASSERT_EQ(device_->GetRenderState(D3DRENDERSTATE_ZENABLE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DZB_TRUE});
  ASSERT_EQ(device_->GetRenderState(D3DRENDERSTATE_CULLMODE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DCULL_CCW});
  EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00FF0000), D3D_OK);
  ASSERT_EQ(device_->GetRenderState(D3DRENDERSTATE_AMBIENT, &v), D3D_OK);
  EXPECT_EQ(v, 0x00FF0000u);
  // What the device does not draw is refused and leaves the state as it was.
  EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME),
            DDERR_INVALIDPARAMS);
  EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_PHONG), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE), DDERR_INVALIDPARAMS);
  ASSERT_EQ(device_->GetRenderState(D3DRENDERSTATE_FILLMODE, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DFILL_SOLID});
  // Stage defaults, and a stage state set and read back.
  ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DTOP_MODULATE});
  ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DTOP_DISABLE});
  EXPECT_EQ(device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH), D3D_OK);
  ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &v), D3D_OK);
  EXPECT_EQ(v, DWORD{D3DTOP_ADDSMOOTH});
  EXPECT_EQ(device_->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), DDERR_INVALIDPARAMS);
  // Light and material read back as they were set.
  D3DLIGHT7 light;
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {1, 0.5f, 0.25f, 0};
  light.dvDirection = {-1, -1, 1};
  ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
  D3DLIGHT7 back;
  ASSERT_EQ(device_->GetLight(0, &back), D3D_OK);
  EXPECT_EQ(back.dcvDiffuse.g, 0.5f);
  EXPECT_EQ(back.dvDirection.z, 1.0f);
  BOOL on = FALSE;
  ASSERT_EQ(device_->GetLightEnable(0, &on), D3D_OK);
  EXPECT_EQ(on, TRUE);
  light.dltType = D3DLIGHT_SPOT;
  EXPECT_EQ(device_->SetLight(1, &light), DDERR_INVALIDPARAMS);
  D3DMATERIAL7 material;
  material.dcvDiffuse = {1, 1, 1, 0.5f};
  material.dvPower = 8;
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  D3DMATERIAL7 m;
  ASSERT_EQ(device_->GetMaterial(&m), D3D_OK);
  EXPECT_EQ(m.dcvDiffuse.a, 0.5f);
  EXPECT_EQ(m.dvPower, 8.0f);
  // A viewport outside the target is refused.
  D3DVIEWPORT7 vp{4, 4, 8, 8, 0, 1};
  EXPECT_EQ(device_->SetViewport(&vp), DDERR_INVALIDPARAMS);
}

TEST_F(D3DTest, ClearFillsTheViewportInTheTargetsFormat) {
  for (int depth : {15, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    Device(8, 8, depth, 16);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8040C0, 1, 0),
              D3D_OK);
    const std::uint32_t expect = depth == 32 || depth == 24 ? 0x8040C0u
                                 : depth == 16              ? 0x8441C6u
                                                            : 0x8442C6u;
    EXPECT_EQ(Pixel(0, 0), expect);
    EXPECT_EQ(Pixel(7, 7), expect);
    // Rectangles are clipped to the viewport.
    D3DVIEWPORT7 vp{2, 2, 4, 4, 0, 1};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    D3DRECT r{0, 0, 3, 8};
    ASSERT_EQ(device_->Clear(1, &r, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    EXPECT_EQ(Pixel(1, 3), expect);
    EXPECT_EQ(Pixel(2, 3), 0u);
    EXPECT_EQ(Pixel(2, 6), expect);
    EXPECT_EQ(Pixel(3, 3), expect);
  }
  // No depth buffer: clearing depth is an error.
  Device(8, 8);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_ZBUFFER_NOTPRESENT);
}

TEST_F(D3DTest, DrawingNeedsAScene) {
  Device(8, 8);
  // Listed clockwise on the screen, so the default culling of counter-clockwise triangles keeps
  // it.
  const D3DTLVERTEX v[3] = {TL(0, 0), TL(8, 0), TL(0, 8)};
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 3, 0),
            D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Scenes do not nest. The refusal leaves the first scene open, and the calls below run inside
  // it.
  EXPECT_EQ(device_->BeginScene(), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX, v, 2, 0),
            D3DERR_INVALIDPRIMITIVETYPE);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0x1000 | D3DFVF_XYZRHW, v, 3, 0),
            D3DERR_INVALIDVERTEXTYPE);
  // Three vertices allow indices 0 to 2, so the 3 points past the end and the whole call is
  // refused.
  const WORD bad[3] = {0, 1, 3};
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 3, bad, 3, 0),
            DDERR_INVALIDPARAMS);
  // A locked target cannot be drawn on.
  DDSURFACEDESC2 desc;
  ASSERT_EQ(target_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 3, 0),
            DDERR_SURFACEBUSY);
  target_->Unlock(nullptr);
  // The same call as before works once the lock is gone, and the scene has stayed open through all
  // the refusals.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 3, 0), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  // White is the colour TL gives by default, so the one accepted draw did reach the target.
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
}

// A scene's draws and clears are run together at EndScene, or as soon as anything else reads
// or writes a surface the scene owes something: they land in the order given either way.
TEST_F(D3DTest, ASceneRunsWhenItsSurfacesAreTouched) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    SetRenderThreads(threads);
    Device(16, 16);
    const DDPIXELFORMAT argb = TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    IDirectDrawSurface7* texture = Texture(4, 4, argb, [](int, int) { return 0xFF00FF00u; });
    auto quad = [&](float x, D3DCOLOR c) {
      return std::vector<D3DTLVERTEX>{TL(x, 0, 0, c, 0, 0),      TL(x + 4, 0, 0, c, 1, 0),
                                      TL(x, 16, 0, c, 0, 1),     TL(x + 4, 0, 0, c, 1, 0),
                                      TL(x + 4, 16, 0, c, 1, 1), TL(x, 16, 0, c, 0, 1)};
    };
    auto draw = [&](const std::vector<D3DTLVERTEX>& v) {
      EXPECT_EQ(
          device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0),
          D3D_OK);
    };
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080, 1, 0);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // the diffuse colour
    draw(quad(0, 0xFFFF0000));
    // A lock of the target sees the clear and the first quad.
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(9, 1), 0x000080u);
    // A clear of a rectangle and a quad over it keep their order.
    const D3DRECT r{0, 8, 16, 16};
    device_->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    draw(quad(4, 0xFF0000FF));
    // The texture as it is when a quad reads it: changed between two quads, through a lock
    // that runs the first quad before the texels change.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTexture(0, texture);
    draw(quad(8, 0xFFFFFFFF));
    DDSURFACEDESC2 desc;
    ASSERT_EQ(texture->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y)
      std::fill_n(reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(desc.lpSurface) +
                                                   desc.lPitch * y),
                  4, 0xFFFF00FFu);
    texture->Unlock(nullptr);
    draw(quad(12, 0xFFFFFFFF));
    // A texture given up while the scene still reads it stays alive until the scene has run.
    IDirectDrawSurface7* dropped = Texture(4, 4, argb, [](int, int) { return 0xFF808000u; });
    surfaces_.erase(std::find(surfaces_.begin(), surfaces_.end(), dropped));
    device_->SetTexture(0, dropped);
    dropped->Release();
    const std::vector<D3DTLVERTEX> corner = {TL(0, 14, 0), TL(2, 14, 0), TL(0, 16, 0)};
    draw(corner);
    device_->SetTexture(0, nullptr);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 9), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 9), 0x0000FFu);
    EXPECT_EQ(Pixel(9, 9), 0x00FF00u);
    EXPECT_EQ(Pixel(13, 9), 0xFF00FFu);
    EXPECT_EQ(Pixel(0, 15), 0x808000u);
  }
  SetRenderThreads(0);
}

}  // namespace
}  // namespace d3dtest
