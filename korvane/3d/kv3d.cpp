// TKorvane3D: construction, the device lifecycle and the matrices.
#include "korvane/3d/kv3d.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "korvane/3d/cpu_feature.h"
#include "korvane/3d/kv3dobj.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/owner_window.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/ui/display.h"

namespace Korvane3DSystem {

using namespace kvd3d;
using kvddraw::DDSURFACEDESC2;
using kvddraw::IDirectDrawClipper;
using KorvaneSystem::EKv3D;
namespace Msg = KorvaneSystem::Messages::D3D;

// Render-state and light switch.
constexpr DWORD kOn = 1;

namespace {

constexpr DWORD kDepthBits[] = {16, 24, 32};

// The matrix is copied as raw bytes, so both types must keep the same element order; the assertion
// checks only their size.
D3DMATRIX ToDevice(const TKorvane3DMatrix& m) {
  static_assert(sizeof(D3DMATRIX) == sizeof(TKorvane3DMatrix));
  D3DMATRIX d;
  std::memcpy(&d, m.m, sizeof d);
  return d;
}

// The framework's colour (red in the low byte) as a device colour (red in bits 16–23).
DWORD DeviceColor(TColor color) {
  // Pure red 0x0000FF becomes 0xFF0000; green stays in place and the top byte is 0.
  const auto c = static_cast<std::uint32_t>(color);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Every failing step of the device set-up closes what is open before raising.
[[noreturn]] void Fail(TKorvane3D& component, const char* message) {
  // CleanUp also clears FInitialized, so after a failed set-up Reset raises NotInitialized until
  // an Init succeeds.
  component.CleanUp();
  throw EKv3D(message);
}

}  // namespace

// The queues cannot be copied or default-constructed, so each is built in place with a growth step
// of 10. Another blend effect needs another entry here.
TKorvane3D::TKorvane3D(TComponent* AOwner)
    : TKorvaneDraw(AOwner),
      FQuads{TKorvane3DTLStack(10), TKorvane3DTLStack(10), TKorvane3DTLStack(10),
             TKorvane3DTLStack(10), TKorvane3DTLStack(10)} {
  Detect3DNow();
}

// Queues and stage bindings point at textures without owning them, so they are dropped before the
// tables are emptied, and the device goes after the textures.
TKorvane3D::~TKorvane3D() {
  ForgetQueues();
  KorvaneSystem::EraseAll(FObjects);
  KorvaneSystem::EraseAll(FTextures);
  Release3DInterfaces();
}

// ---- lifecycle -------------------------------------------------------------------------------

void TKorvane3D::Init(void* window) {
  if (FUseHAL) {
    try {
      // If the hardware attempt raises EKv3D, the second call starts with CleanUp, which removes
      // what the first left open. It also stores FUseHAL as false, so a later Reset goes straight
      // to the software device. An error from the second attempt reaches the caller.
      Init(window, true);
    } catch (const EKv3D&) {
      Init(window, false);
    }
  } else {
    Init(window, false);
  }
  CheckPixelMode();
  Init3DSystem();
  // Set last, so an error in Init3DSystem leaves the component marked as not initialized.
  FInitialized = true;
}

void TKorvane3D::Init(void* window, bool useHAL) {
  // This empties the sprite, texture and model tables too, which is why ResetAll takes its records
  // before calling Init.
  CleanUp();
  if (FFullScreen) {
    // ShowCursor changes a counter and the cursor disappears only below 0, so it is lowered until
    // it is negative.
    while (ShowCursor(false) >= 0) {
    }
  }
  // A null window keeps the handle from the previous Init; ResetAll depends on this.
  if (window) FWindow = static_cast<HWND>(window);
  // Must be stored before CreateBackSurface runs, which picks video or system memory from it.
  FUseHAL = useHAL;
  const GUID& deviceType = useHAL ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice;

  if (FAILED(kvddraw::CoCreateInstance(kvddraw::CLSID_DirectDraw, nullptr, CLSCTX_ALL,
                                       kvddraw::IID_IDirectDraw7, FDirectDraw.PutVoid())))
    Fail(*this, Msg::ComCreateFailed);
  // A DirectDraw object made through CoCreateInstance has to be initialized before other use; null
  // selects the active display driver.
  if (FAILED(FDirectDraw->Initialize(nullptr))) Fail(*this, Msg::InitFailed);
  if (FFullScreen) {
    if (FAILED(FDirectDraw->SetCooperativeLevel(
            FWindow, kvddraw::DDSCL_FULLSCREEN | kvddraw::DDSCL_EXCLUSIVE)))
      Fail(*this, Msg::CooperativeLevelFailed);
    // A colour depth beyond the table is treated as cd16bpp, so the index stays within the three
    // entries.
    const DWORD bits =
        kDepthBits[FColorDepth <= KorvaneDrawSystem::cd32bpp ? FColorDepth
                                                             : KorvaneDrawSystem::cd16bpp];
    if (FAILED(FDirectDraw->SetDisplayMode(static_cast<DWORD>(FDisplayWidth),
                                           static_cast<DWORD>(FDisplayHeight), bits, 0, 0)))
      Fail(*this, Msg::DisplayModeFailed);
  } else {
    if (FAILED(FDirectDraw->SetCooperativeLevel(FWindow, kvddraw::DDSCL_NORMAL)))
      Fail(*this, Msg::CooperativeLevelFailed);
    KorvaneDrawSystem::FitOwnerFormClient(Owner(), FWindow, FWidth, FHeight);
  }

  DDSURFACEDESC2 primary;
  primary.dwFlags = kvddraw::DDSD_CAPS;
  primary.ddsCaps.dwCaps = kvddraw::DDSCAPS_PRIMARYSURFACE;
  if (FAILED(FDirectDraw->CreateSurface(&primary, FPrimarySurface.Put(), nullptr)))
    Fail(*this, Msg::PrimarySurfaceFailed);

  // A failed query leaves the slot empty, and without the 3D object there is no device.
  FDirectDraw->QueryInterface(IID_IDirect3D7, FDirect3D.PutVoid());
  // The device renders into the back surface, so that surface has to exist before CreateDevice.
  CreateBackSurface();
  if (!FDirect3D || FAILED(FDirect3D->CreateDevice(deviceType, FBackSurface.get(), FDevice.Put())))
    Fail(*this, Msg::DeviceFailed);

  // The depth buffer: the back surface's size, and the first depth format of its bit count
  // (else of 16 bits). A pixel-format size of 0 marks that none has been chosen.
  DDSURFACEDESC2 depth;
  // Width, height and bit count are taken over from the back surface; the flags and capabilities
  // are then replaced.
  FBackSurface->GetSurfaceDesc(&depth);
  depth.dwFlags =
      kvddraw::DDSD_CAPS | kvddraw::DDSD_HEIGHT | kvddraw::DDSD_WIDTH | kvddraw::DDSD_PIXELFORMAT;
  depth.ddsCaps = {};
  depth.ddsCaps.dwCaps = useHAL ? kvddraw::DDSCAPS_ZBUFFER | kvddraw::DDSCAPS_VIDEOMEMORY
                                : kvddraw::DDSCAPS_ZBUFFER | kvddraw::DDSCAPS_SYSTEMMEMORY;
  depth.ddpfPixelFormat.dwSize = 0;
  // The back surface's bit count is still in the structure and serves as the search key. A 32-bit
  // surface therefore looks for a 32-bit depth format first. A match overwrites the whole
  // structure, so the size no longer reads 0 and the 16-bit search is skipped.
  FDirect3D->EnumZBufferFormats(deviceType, EnumZBufferFormatsCallback, &depth.ddpfPixelFormat);
  if (depth.ddpfPixelFormat.dwSize == 0) {
    depth.ddpfPixelFormat.dwRGBBitCount = 16;
    FDirect3D->EnumZBufferFormats(deviceType, EnumZBufferFormatsCallback, &depth.ddpfPixelFormat);
  }
  // The partly opened device stays until the next Init or CleanUp.
  if (depth.ddpfPixelFormat.dwSize == 0) throw EKv3D(Msg::ZBufferFormatFailed);

  if (FAILED(FDirectDraw->CreateSurface(&depth, FZBuffer.Put(), nullptr)))
    Fail(*this, Msg::ZBufferFailed);
  if (FAILED(FBackSurface->AddAttachedSurface(FZBuffer.get())))
    Fail(*this, Msg::ZBufferAttachFailed);
  // The device was created before the depth buffer was attached; setting the same target again
  // makes it take up the attachment.
  if (FAILED(FDevice->SetRenderTarget(FBackSurface.get(), 0))) Fail(*this, Msg::RenderTargetFailed);

  if (!FFullScreen) {
    // In a window the clipper keeps blits to the primary surface within the window's visible area.
    // The local pointer may go at the end of the block because the surface holds its own
    // reference.
    kvcom::ComPtr<IDirectDrawClipper> clipper;
    if (FAILED(FDirectDraw->CreateClipper(0, clipper.Put(), nullptr)))
      Fail(*this, Msg::ClipperFailed);
    clipper->SetHWnd(0, FWindow);
    FPrimarySurface->SetClipper(clipper.get());
  }
}

HRESULT TKorvane3D::EnumZBufferFormatsCallback(DDPIXELFORMAT* candidate, void* context) {
  auto* wanted = static_cast<DDPIXELFORMAT*>(context);
  if (!candidate || !wanted || candidate->dwRGBBitCount != wanted->dwRGBBitCount)
    return D3DENUMRET_OK;
  *wanted = *candidate;
  // Cancelling ends the enumeration, so the first match wins; a later one would overwrite it.
  return D3DENUMRET_CANCEL;
}

void TKorvane3D::CreateBackSurface() {
  // One description serves both surfaces, so the temporary surface has the same size and memory
  // type as the back surface.
  DDSURFACEDESC2 desc;
  desc.dwFlags = kvddraw::DDSD_CAPS | kvddraw::DDSD_HEIGHT | kvddraw::DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(FWidth);
  desc.dwHeight = static_cast<DWORD>(FHeight);
  desc.ddsCaps.dwCaps = kvddraw::DDSCAPS_OFFSCREENPLAIN | kvddraw::DDSCAPS_3DDEVICE |
                        (FUseHAL ? kvddraw::DDSCAPS_VIDEOMEMORY : kvddraw::DDSCAPS_SYSTEMMEMORY);
  if (!FDirectDraw || FAILED(FDirectDraw->CreateSurface(&desc, FBackSurface.Put(), nullptr)))
    Fail(*this, Msg::BackSurfaceFailed);
  if (FAILED(FDirectDraw->CreateSurface(&desc, FTempSurface.Put(), nullptr)))
    Fail(*this, Msg::TempSurfaceFailed);
}

void TKorvane3D::Init3DSystem() {
  D3DVIEWPORT7 viewport;
  viewport.dwX = 0;
  viewport.dwY = 0;
  viewport.dwWidth = static_cast<DWORD>(FWidth);
  viewport.dwHeight = static_cast<DWORD>(FHeight);
  viewport.dvMinZ = 0;
  viewport.dvMaxZ = 1;
  if (!FDevice || FAILED(FDevice->SetViewport(&viewport))) {
    Fail(*this, Msg::ViewportFailed);
  }

  // The camera at (0, 0, −6) looks at the origin, y up.
  const bool vector = UseVectorMath();
  const TKorvane3DVector eye{0, 0, -6}, at{0, 0, 0}, up{0, 1, 0};
  // The view direction is (0, 0, 6), normalized to (0, 0, 1).
  TKorvane3DVector view{at.x - eye.x, at.y - eye.y, at.z - eye.z};
  (vector ? VectorNormalize : ScalarVectorNormalize)(&view, &view);
  // Subtracting the part of `up` that lies along the view leaves a vector at right angles to it.
  // Here the product is 0 and (0, 1, 0) stays as it is; the cross product then gives (1, 0, 0) for
  // the right.
  const float upDotView = up.x * view.x + up.y * view.y + up.z * view.z;
  TKorvane3DVector upward{up.x - upDotView * view.x, up.y - upDotView * view.y,
                          up.z - upDotView * view.z};
  (vector ? VectorNormalize : ScalarVectorNormalize)(&upward, &upward);
  TKorvane3DVector right;
  (vector ? VectorCrossProduct : ScalarVectorCrossProduct)(&right, &upward, &view);
  auto dot = [](const TKorvane3DVector& a, const TKorvane3DVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  };
  TKorvane3DMatrix lookAt = TKorvane3DMatrix::Identity();
  const TKorvane3DVector* axes[3] = {&right, &upward, &view};
  // The axes fill the columns and the translation the fourth row, as row vectors are multiplied
  // from the left. The last row's z is -dot((0, 0, -6), (0, 0, 1)) = 6, so the world origin lands
  // 6 units in front of the camera.
  for (int c = 1; c <= 3; ++c) {
    lookAt(1, c) = axes[c - 1]->x;
    lookAt(2, c) = axes[c - 1]->y;
    lookAt(3, c) = axes[c - 1]->z;
    lookAt(4, c) = -dot(eye, *axes[c - 1]);
  }
  SetViewMatrix(lookAt);

  // Field of view 2·atan(0.5), near plane 1, far plane 50.
  const double halfFov = std::atan(0.5);
  // The cotangent comes out as 2. At 640 × 480 the aspect is 0.75, so x is scaled by 1.5 and y by
  // 2, which keeps squares square on screen.
  const double cot = std::cos(halfFov) / std::sin(halfFov);
  const float aspect = static_cast<float>(FHeight) / static_cast<float>(FWidth);
  // With q = 50/49, depth 1 maps to q - q = 0 and depth 50 to (50q - q) / 50 = 1. The 1 at (3, 4)
  // copies the view depth into w for the perspective division.
  const float q = 50.0f / (50.0f - 1.0f);
  TKorvane3DMatrix projection{};
  projection(1, 1) = static_cast<float>(aspect * cot);
  projection(2, 2) = static_cast<float>(cot);
  projection(3, 3) = q;
  projection(3, 4) = 1;
  projection(4, 3) = -q * 1.0f;
  SetProjectionMatrix(projection);

  // Maps the projected range -1 to 1 onto pixels, with y turned over because screen rows run
  // downwards. At 640 × 480 the point (0, 0) goes to (320, 240) and (-1, 1) to (0, 0).
  TKorvane3DMatrix screen = TKorvane3DMatrix::Identity();
  screen(1, 1) = static_cast<float>(FWidth) * 0.5f;
  screen(2, 2) = -static_cast<float>(FHeight) * 0.5f;
  screen(4, 1) = static_cast<float>(FWidth) * 0.5f + static_cast<float>(viewport.dwX);
  screen(4, 2) = static_cast<float>(FHeight) * 0.5f + static_cast<float>(viewport.dwY);
  screen(4, 3) = 0;
  SetScreenMatrix(screen);

  D3DLIGHT7 light;
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {1, 1, 1, 0};
  light.dcvSpecular = {1, 1, 1, 0};
  light.dcvAmbient = {0, 0, 0, 0};
  light.dvPosition = {-1, -1, 1};
  // The light travels left, down and away from the camera. A directional light uses this vector,
  // not the position or range.
  light.dvDirection = {-1, -1, 1};
  light.dvRange = std::sqrt(FLT_MAX);
  light.dvAttenuation0 = 1;
  FDevice->SetLight(0, &light);
  FDevice->LightEnable(0, kOn);

  FDevice->SetRenderState(D3DRENDERSTATE_AMBIENT, DeviceColor(FAmbientColor));
  // Faces that appear counter-clockwise on screen are dropped, so visible triangles must be wound
  // clockwise.
  FDevice->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  FDevice->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  FDevice->SetRenderState(D3DRENDERSTATE_DITHERENABLE, kOn);
  FDevice->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, kOn);
  FDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, kOn);
  FDevice->SetRenderState(D3DRENDERSTATE_CLIPPING, kOn);
  // A scaling world matrix also changes the length of the normals; without this the lighting would
  // change with the scale.
  FDevice->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, kOn);
  FDevice->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, kOn);
  FDevice->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, kOn);

  // Stage 0 modulates the texture by the vertex colour; stage 1 is off until SetMultiTexture.
  FDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  FDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  FDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  FDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  FDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  FDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  FDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  FDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  FDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  FDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  FDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  FDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Alpha passes through unchanged from stage 0, so a second texture affects colour only.
  FDevice->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  FDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  FDevice->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  FDevice->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  // Both stages read coordinate set 0, so a second texture is laid out by the same coordinates as
  // the first.
  FDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
}

void TKorvane3D::Reset() {
  if (!FInitialized) throw EKv3D(Msg::NotInitialized);
  ResetAll();
}

// Names and sizes are copied, not referenced, because the textures are gone by the time the
// records are used.
std::vector<TKorvane3DTextureInfo> TKorvane3D::RecordTextures() const {
  std::vector<TKorvane3DTextureInfo> infos;
  infos.reserve(FTextures.size());
  for (const auto& [name, texture] : FTextures)
    infos.push_back({texture->CellWidth(), texture->CellHeight(), name, texture->FileName()});
  return infos;
}

void TKorvane3D::ResetAll() {
  if (!FInitialized) throw EKv3D(Msg::NotInitialized);
  // All three records are taken while the tables are still full. Should Init raise, nothing is
  // reloaded and the exception goes to the caller.
  const std::vector<KorvaneDrawSystem::TKorvaneDrawSurfaceInfo> sprites = RecordSurfaces();
  const std::vector<TKorvane3DTextureInfo> textures = RecordTextures();
  const std::vector<TKorvane3DObjectInfo> models = RecordObjects();
  Init(nullptr);
  for (const auto& info : sprites)
    CreateSurface(info.Name, info.FileName, info.CellWidth, info.CellHeight);
  for (const TKorvane3DTextureInfo& info : textures)
    CreateTexture(info.Name, info.FileName, info.CellWidth, info.CellHeight);
  for (const TKorvane3DObjectInfo& info : models) CreateObject(info.Name, info.FileName);
}

// Each pointer is null afterwards, so a repeated call does nothing, and the matrix setters skip
// the device.
void TKorvane3D::Release3DInterfaces() {
  FDevice.Reset();
  FZBuffer.Reset();
  FDirect3D.Reset();
}

void TKorvane3D::CleanUp() {
  // Nothing queued or bound may name a texture once the table is emptied.
  ForgetQueues();
  KorvaneSystem::EraseAll(FObjects);
  KorvaneSystem::EraseAll(FTextures);
  Release3DInterfaces();
  // The base part goes last because the depth buffer and the Direct3D object were obtained from
  // its DirectDraw object.
  TKorvaneDraw::CleanUp();
  FInitialized = false;
}

// ---- matrices and shared state ---------------------------------------------------------------

void TKorvane3D::SetWorldMatrix(const TKorvane3DMatrix& m) {
  FWorldMatrix = m;
  // Without a device the matrix is still stored and can be read back; only the transfer is left
  // out.
  if (FDevice) {
    const D3DMATRIX d = ToDevice(m);
    FDevice->SetTransform(D3DTRANSFORMSTATE_WORLD, &d);
  }
  FMatricesChanged = true;
}

void TKorvane3D::SetViewMatrix(const TKorvane3DMatrix& m) {
  FViewMatrix = m;
  if (FDevice) {
    const D3DMATRIX d = ToDevice(m);
    FDevice->SetTransform(D3DTRANSFORMSTATE_VIEW, &d);
  }
  FMatricesChanged = true;
}

void TKorvane3D::SetProjectionMatrix(const TKorvane3DMatrix& m) {
  FProjectionMatrix = m;
  if (FDevice) {
    const D3DMATRIX d = ToDevice(m);
    FDevice->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &d);
  }
  FMatricesChanged = true;
}

// Nothing is sent to the device, which has no such transform; it derives its own screen mapping
// from the viewport.
void TKorvane3D::SetScreenMatrix(const TKorvane3DMatrix& m) {
  FScreenMatrix = m;
  FMatricesChanged = true;
}

void TKorvane3D::SetFlatShading(bool flat) {
  if (FDevice)
    FDevice->SetRenderState(D3DRENDERSTATE_SHADEMODE, flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
  // The flag is stored even when no device is open, so it records the last request rather than the
  // device's state.
  FFlatShading = flat;
}

void Register() { kvplatform::RegisterComponents("Korvane", {"TKorvane3D"}); }

}  // namespace Korvane3DSystem
