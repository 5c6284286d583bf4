// Textures, the quad queues, sprite rendering and the two device-state presets.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "korvane/3d/kv3d.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/bitmap_transfer.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace Korvane3DSystem {

using namespace kvd3d;
using kvddraw::DDSURFACEDESC2;
using KorvaneSystem::EKv3D;
using KorvaneSystem::EKv3DTexture;
namespace Msg = KorvaneSystem::Messages::D3D;

// Render-state and light switches.
constexpr DWORD kOn = 1, kOff = 0;
namespace TextureMsg = KorvaneSystem::Messages::D3DTexture;

// ---- the triangle queue ----------------------------------------------------------------------

// A step below 1 could never make room, so it counts as 1.
TKorvane3DTLStack::TKorvane3DTLStack(std::int32_t step) : FStep(std::max(step, 1)) {
  // Storage is sized before the first push, so a queue takes its first FStep triangles without
  // growing.
  Reserve(FStep);
}

TKorvane3DTLStack::~TKorvane3DTLStack() { CleanUp(); }

// FCapacity counts triangles while FStorage counts vertices, three to a triangle. Growth goes in
// whole steps: with a step of 10 and a capacity of 10, a request for 11 gives 20 triangles and 60
// vertices. Growing may move the storage, so a pointer into it is stale after this call.
void TKorvane3DTLStack::Reserve(std::int32_t triangles) {
  if (triangles <= FCapacity) return;
  while (FCapacity < triangles) FCapacity += FStep;
  FStorage.resize(static_cast<std::size_t>(FCapacity) * 3);
}

// `v` must not point into this queue's own storage, which Reserve may move before the copy.
void TKorvane3DTLStack::Push(const TKorvane3DTLVertex v[3]) {
  Reserve(FCount + 1);
  std::copy(v, v + 3, FStorage.begin() + std::ptrdiff_t{FCount} * 3);
  ++FCount;
}

// The corners come in strip order: the triangles are 0-1-2 and 2-1-3, sharing the edge 1-2 and
// turning the same way. Corners listed around the outline would give a wrong shape.
void TKorvane3DTLStack::PushRect(const TKorvane3DTLVertex v[4]) {
  Reserve(FCount + 2);
  // Taken after Reserve, because growing may move the vertices.
  TKorvane3DTLVertex* out = FStorage.data() + std::ptrdiff_t{FCount} * 3;
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
  out[3] = v[2];
  out[4] = v[1];
  out[5] = v[3];
  FCount += 2;
}

// Draws the whole queue with one call, using whatever texture and blending the caller has set, and
// leaves it empty.
void TKorvane3DTLStack::Render(TKorvane3D& component) {
  if (FCount > 0 && component.Device())
    component.Device()->DrawPrimitive(D3DPT_TRIANGLELIST, kTLVertexFvf, FStorage.data(),
                                      static_cast<DWORD>(FCount) * 3, 0);
  // The count is reset even without a device, so undrawn triangles do not pile up; the capacity
  // stays for the next frame.
  FCount = 0;
}

// The capacity has to fall to 0 together with the storage. A stale value would make Reserve return
// early and the next push write past the end of an empty vector.
void TKorvane3DTLStack::CleanUp() {
  FStorage = {};
  FCount = 0;
  FCapacity = 0;
}

// ---- one texture -----------------------------------------------------------------------------

TKorvane3DTexture::TKorvane3DTexture()
    : FQuads{TKorvane3DTLStack(10), TKorvane3DTLStack(10), TKorvane3DTLStack(10),
             TKorvane3DTLStack(10), TKorvane3DTLStack(10)} {}

TKorvane3DTexture::~TKorvane3DTexture() = default;

namespace {

// 640 gives 1024, 512 stays 512, and 0 gives 1. The loop stops at the top bit, since one more
// shift would make p zero and it would never end.
DWORD PowerOfTwoAtLeast(DWORD v) {
  DWORD p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Every alpha bit set on texels with any colour bit, cleared on black ones.
void AlphaFromBlack(const DDSURFACEDESC2& locked) {
  const DDPIXELFORMAT& pf = locked.ddpfPixelFormat;
  // In a 1-5-5-5 format the colour mask is 0x7FFF and the alpha mask 0x8000: a white texel 0x7FFF
  // becomes 0xFFFF, and a black one stored as 0x8000 becomes 0.
  const DWORD colour = pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
  const DWORD alpha = pf.dwRGBAlphaBitMask;
  const int bytes = static_cast<int>(pf.dwRGBBitCount / 8);
  for (DWORD y = 0; y < locked.dwHeight; ++y) {
    // Rows are found by the pitch, as a locked surface may pad its rows beyond width × bytes.
    auto* p = static_cast<std::uint8_t*>(locked.lpSurface) + std::ptrdiff_t{locked.lPitch} * y;
    for (DWORD x = 0; x < locked.dwWidth; ++x, p += bytes) {
      DWORD v = 0;
      // The texel is put together byte by byte, lowest first, so one loop serves each whole-byte
      // texel size and needs no alignment.
      for (int i = 0; i < bytes; ++i) v |= DWORD{p[i]} << (8 * i);
      v = (v & colour) ? (v | alpha) : (v & ~alpha);
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
}

}  // namespace

// The steps are: read the bitmap, work out its cells, choose a size and format the device accepts,
// create the texture, and fill it through a temporary surface. The old surface is dropped first,
// and the file name is set only at the end, so a name is present only after a complete load.
void TKorvane3DTexture::LoadFile(kvddraw::IDirectDraw7* directDraw, kvd3d::IDirect3DDevice7* device,
                                 const std::string& fileName, int cellWidth, int cellHeight) {
  FSurface.Reset();
  FFileName.clear();
  // A failed load leaves no surface behind.
  auto fail = [&](const char* message) {
    FSurface.Reset();
    throw EKv3DTexture(message, fileName);
  };

  D3DDEVICEDESC7 caps;
  if (device) device->GetCaps(&caps);

  TBitmap bitmap;
  if (!KorvaneDrawSystem::LoadBitmap(bitmap, fileName)) fail(TextureMsg::LoadFailed);
  const int width = bitmap.Width(), height = bitmap.Height();
  // Cells are counted by dividing by the bitmap's size, so an empty bitmap has no cells. A
  // negative cell size is kept: its fractions run the other way from the cell's origin.
  if (width <= 0 || height <= 0) fail(TextureMsg::LoadFailed);
  // A cell size of 0 means the whole bitmap, which gives a single cell when both are 0.
  FCellWidth = cellWidth != 0 ? cellWidth : width;
  FCellHeight = cellHeight != 0 ? cellHeight : height;
  // Only whole cells count: a 100 × 70 bitmap with 32 × 32 cells has 3 columns and 2 rows, so 6
  // cells, and the strips left at the right and bottom belong to none.
  FColumns = width / FCellWidth;
  FCellCount = (height / FCellHeight) * FColumns;
  // The fractions are taken of the bitmap, not of the texture. The bitmap is stretched over the
  // whole texture, so a 32-pixel cell of a 256-pixel bitmap spans 0.125 whatever size the texture
  // gets.
  FCellWidthFraction = static_cast<float>(FCellWidth) / static_cast<float>(width);
  FCellHeightFraction = static_cast<float>(FCellHeight) / static_cast<float>(height);

  DDSURFACEDESC2 desc;
  desc.dwFlags = kvddraw::DDSD_CAPS | kvddraw::DDSD_HEIGHT | kvddraw::DDSD_WIDTH |
                 kvddraw::DDSD_PIXELFORMAT | kvddraw::DDSD_TEXTURESTAGE;
  desc.ddsCaps.dwCaps = kvddraw::DDSCAPS_TEXTURE;
  desc.dwTextureStage = 0;
  // On the two hardware devices Direct3D manages where the texture resides; for other devices it
  // is placed in system memory.
  if (caps.deviceGUID == IID_IDirect3DHALDevice || caps.deviceGUID == IID_IDirect3DTnLHalDevice)
    desc.ddsCaps.dwCaps2 = kvddraw::DDSCAPS2_TEXTUREMANAGE;
  else desc.ddsCaps.dwCaps |= kvddraw::DDSCAPS_SYSTEMMEMORY;

  DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
  const DWORD textureCaps = caps.dpcTriCaps.dwTextureCaps;
  // The order matters: round up to a power of two, cut to the device's limit, then make it square.
  // A width of 640 becomes 1024 and, with a limit of 256, ends as 256.
  if (textureCaps & D3DPTEXTURECAPS_POW2) {
    w = PowerOfTwoAtLeast(w);
    h = PowerOfTwoAtLeast(h);
  }
  // A reported limit of 0 counts as unknown, and 256 is used instead.
  w = std::min(w, caps.dwMaxTextureWidth != 0 ? caps.dwMaxTextureWidth : 256);
  h = std::min(h, caps.dwMaxTextureHeight != 0 ? caps.dwMaxTextureHeight : 256);
  if (textureCaps & D3DPTEXTURECAPS_SQUAREONLY) {
    // The shorter side grows to the longer one, so 256 × 64 becomes 256 × 256.
    if (w > h) h = w;
    else w = h;
  }
  desc.dwWidth = w;
  desc.dwHeight = h;

  // A 16-bit format with alpha, else one without.
  FormatSearch search{false, true, 16, &desc.ddpfPixelFormat};
  // The callback copies the format it accepts straight into desc.ddpfPixelFormat.
  if (device) device->EnumTextureFormats(D3DEnumPixelFormatsCallback, &search);
  if (!search.found) {
    // The callback demands an exact match on alpha, so formats without it need a second
    // enumeration.
    search.alpha = false;
    if (device) device->EnumTextureFormats(D3DEnumPixelFormatsCallback, &search);
  }
  if (!search.found) fail(TextureMsg::EnumFailed);

  if (!directDraw || FAILED(directDraw->CreateSurface(&desc, FSurface.Put(), nullptr)))
    fail(TextureMsg::SurfaceFailed);

  // The bitmap is drawn at its own size into a system-memory copy of the texture's format,
  // then stretched over the whole texture.
  DDSURFACEDESC2 tempDesc;
  // Starting from the created texture's own description gives the temporary surface the same pixel
  // format; size, capabilities and memory fields are then replaced.
  FSurface->GetSurfaceDesc(&tempDesc);
  tempDesc.dwFlags = desc.dwFlags;
  tempDesc.ddsCaps = {};
  tempDesc.ddsCaps.dwCaps = kvddraw::DDSCAPS_TEXTURE | kvddraw::DDSCAPS_SYSTEMMEMORY;
  tempDesc.dwWidth = static_cast<DWORD>(width);
  tempDesc.dwHeight = static_cast<DWORD>(height);
  tempDesc.lPitch = 0;
  tempDesc.lpSurface = nullptr;
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> temp;
  if (FAILED(directDraw->CreateSurface(&tempDesc, temp.Put(), nullptr)))
    fail(TextureMsg::SurfaceFailed);
  {
    // The inner scope ends the canvas and then the device context before the Blt, because
    // DirectDraw does not blit from a surface whose context is still held.
    KorvaneDrawSystem::SurfaceDc dc(temp.get());
    if (!dc) fail(TextureMsg::GetDcFailed);
    TCanvas canvas(dc.get());
    canvas.Draw(0, 0, &bitmap);
  }
  // Null rectangles mean the whole of both surfaces, so this call does the scaling.
  FSurface->Blt(nullptr, temp.get(), nullptr, kvddraw::DDBLT_WAIT, nullptr);

  // Runs after the stretch, so alpha is decided from the final texels. Without alpha bits in the
  // format, black stays opaque.
  if (desc.ddpfPixelFormat.dwRGBAlphaBitMask != 0) {
    DDSURFACEDESC2 locked;
    if (FAILED(FSurface->Lock(nullptr, &locked, kvddraw::DDLOCK_WAIT, nullptr)))
      fail(TextureMsg::LockFailed);
    AlphaFromBlack(locked);
    FSurface->Unlock(nullptr);
  }
  FFileName = fileName;
}

// Returning D3DENUMRET_OK asks for the next format, D3DENUMRET_CANCEL ends the enumeration. The
// first format to pass each test wins, so the device's order decides between equals.
HRESULT TKorvane3DTexture::D3DEnumPixelFormatsCallback(DDPIXELFORMAT* candidate, void* context) {
  auto* search = static_cast<FormatSearch*>(context);
  if (!candidate || !search || !search->target) return D3DENUMRET_OK;
  const DWORD flags = candidate->dwFlags;
  if (flags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV)) return D3DENUMRET_OK;
  if (candidate->dwRGBBitCount < 16) return D3DENUMRET_OK;
  // Compressed formats have no channel masks per texel, which AlphaFromBlack depends on.
  if ((flags & DDPF_FOURCC) || candidate->dwFourCC != 0) return D3DENUMRET_OK;
  if (candidate->dwRGBAlphaBitMask == 0xF000) return D3DENUMRET_OK;  // 4-4-4-4
  if (((flags & kvddraw::DDPF_ALPHAPIXELS) != 0) != search->alpha) return D3DENUMRET_OK;
  if (candidate->dwRGBBitCount != search->bitCount) return D3DENUMRET_OK;
  *search->target = *candidate;
  search->found = true;
  return D3DENUMRET_CANCEL;
}

// An effect outside the five queues throws std::out_of_range here, whereas SetAlphaBlend treats it
// as abNone.
void TKorvane3DTexture::PushRect(const TKorvane3DTLVertex v[4], TAlphaBlendEffect effect) {
  FQuads.at(effect).PushRect(v);
}

// Quads are drawn grouped by effect, abNone first, and in push order only within one effect. The
// texture stays bound to stage 0 and the last effect used stays set.
void TKorvane3DTexture::Render(TKorvane3D& component) {
  component.BindStage(0, this);
  for (int e = abNone; e <= abMul; ++e) {
    TKorvane3DTLStack& queue = FQuads[static_cast<std::size_t>(e)];
    if (queue.Count() == 0) continue;
    component.SetAlphaBlend(static_cast<TAlphaBlendEffect>(e));
    queue.Render(component);
  }
}

// ---- the component's texture table and presets -----------------------------------------------

void TKorvane3D::CreateTexture(const std::string& name, const std::string& fileName, int cellWidth,
                               int cellHeight) {
  // The lambda does the actual loading with this component's DirectDraw and device; LoadFile's
  // exceptions start inside it.
  KorvaneSystem::CreateNamed<EKv3D>(FTextures, FInitialized, name, [&](TKorvane3DTexture& texture) {
    texture.LoadFile(FDirectDraw.get(), FDevice.get(), fileName, cellWidth, cellHeight);
  });
}

// FStageTextures mirrors what the device has bound, which lets ForgetTexture find the stages using
// a texture. The range check of at() comes before the device is touched.
void TKorvane3D::BindStage(int stage, TKorvane3DTexture* texture) {
  TKorvane3DTexture*& bound = FStageTextures.at(static_cast<std::size_t>(stage));
  if (FDevice)
    FDevice->SetTexture(static_cast<DWORD>(stage), texture ? texture->Surface() : nullptr);
  bound = texture;
}

// An empty name clears the stage. An unknown name throws and leaves the current binding in place.
void TKorvane3D::SetTexture(const std::string& name, int stage) {
  if (stage < 0 || stage >= static_cast<int>(FStageTextures.size()))
    throw std::out_of_range("TKorvane3D::SetTexture: stage " + std::to_string(stage));
  if (name.empty()) {
    BindStage(stage, nullptr);
    return;
  }
  const auto it = FTextures.find(name);
  if (it == FTextures.end()) throw EKv3D(Msg::NoObject, name);
  BindStage(stage, it->second.get());
}

// Stages and waiting triangles hold plain pointers, so this must run before the texture is
// destroyed. A triangle goes if either of its textures matches. The argument must not be null,
// which would match each empty stage and each triangle lacking a texture.
void TKorvane3D::ForgetTexture(const TKorvane3DTexture* texture) {
  for (std::size_t stage = 0; stage < FStageTextures.size(); ++stage)
    if (FStageTextures[stage] == texture) BindStage(static_cast<int>(stage), nullptr);
  for (TKorvane3DTriangleVector& bucket : FBuckets)
    std::erase_if(bucket, [texture](const TKorvane3DTriangle& t) {
      return t.texture0 == texture || t.texture1 == texture;
    });
}

// Clears only the component's own records: the device's bindings and the textures' own queues are
// left alone.
void TKorvane3D::ForgetQueues() {
  FStageTextures.fill(nullptr);
  for (TKorvane3DTriangleVector& bucket : FBuckets) bucket.clear();
  for (TKorvane3DTLStack& queue : FQuads) queue.Clear();
}

void TKorvane3D::DeleteTexture(const std::string& name) {
  const auto it = FTextures.find(name);
  if (it == FTextures.end()) return;
  // Detaching comes before the erase, which destroys the texture the pointers refer to.
  ForgetTexture(it->second.get());
  FTextures.erase(it);
}

void TKorvane3D::DeleteAllTexture() {
  for (const auto& entry : FTextures) ForgetTexture(entry.second.get());
  KorvaneSystem::EraseAll(FTextures);
}

void TKorvane3D::SetAlphaBlend(TAlphaBlendEffect effect) {
  // (DESTBLEND, SRCBLEND) of effects 1 to 4. As the source factor, both-source-alpha also makes
  // the destination factor 1 − source alpha.
  static constexpr DWORD kFactors[4][2] = {
      {D3DBLEND_ZERO, D3DBLEND_BOTHSRCALPHA},
      {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
      {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO},
      {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO},
  };
  // An undefined value (a damaged model file, say) draws without blending.
  if (effect > abMul) effect = abNone;
  if (FDevice) {
    // Turning blending off leaves the old factors on the device; the next effect sets both again.
    if (effect == abNone) {
      FDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, kOff);
    } else {
      FDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, kOn);
      // Effect 0 has no row, hence the −1. Effect 2 adds the source times its alpha to the
      // destination: source 80 at alpha 0.5 over 100 gives 140.
      FDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, kFactors[effect - 1][0]);
      FDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, kFactors[effect - 1][1]);
    }
  }
  FAlphaBlend = effect;
}

void TKorvane3D::SetMultiTexture(TMultiTextureEffect effect) {
  static constexpr DWORD kColorOps[kMultiTextureEffectCount] = {
      D3DTOP_DISABLE,  D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_ADD,        D3DTOP_SUBTRACT,
      D3DTOP_MODULATE, D3DTOP_MODULATE2X,        D3DTOP_MODULATE4X, D3DTOP_ADDSMOOTH,
  };
  // An undefined value leaves stage 1 disabled.
  if (effect >= kMultiTextureEffectCount) effect = mtNone;
  // The table is indexed by the enum's value, so its order must follow TMultiTextureEffect.
  if (FDevice) FDevice->SetTextureStageState(1, D3DTSS_COLOROP, kColorOps[effect]);
  FMultiTexture = effect;
}

// Draws the queues of each texture, then the component's untextured ones. Overlapping quads with
// different textures therefore follow the table's order, not the push order. Without a device
// nothing is drawn and the queues keep their content.
void TKorvane3D::SpriteRender() {
  if (!FDevice) return;
  // With culling off, a quad shows whichever way its corners turn, mirrored ones included.
  FDevice->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  for (const auto& entry : FTextures) entry.second->Render(*this);
  // Without this the last texture drawn would also cover the untextured quads.
  BindStage(0, nullptr);
  for (int e = abNone; e <= abMul; ++e) {
    TKorvane3DTLStack& queue = FQuads[static_cast<std::size_t>(e)];
    if (queue.Count() == 0) continue;
    SetAlphaBlend(static_cast<TAlphaBlendEffect>(e));
    queue.Render(*this);
  }
  // Sets Direct3D's default culling, whatever mode was active before the call.
  FDevice->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
}

}  // namespace Korvane3DSystem
