// The device's states, capabilities, formats, scene bracket and clearing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "korvane/dx/d3d/internal.h"
#include "korvane/dx/d3d/pixel.h"
#include "platform/core/failure.h"
#include "platform/core/immortal.h"

namespace kvd3d {
namespace {

// The texture limits are shared by all devices: SetTextureLimits writes them and GetCaps copies
// them out, both under `lock`, so a reader cannot see half of a change.
struct LimitsStore {
  std::mutex lock;
  TextureLimits limits;
};

LimitsStore& Limits() {
  static kvplatform::Immortal<LimitsStore> store;
  return store.get();
}

D3DMATRIX Identity() {
  D3DMATRIX m;
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// An alpha mask of 0 leaves DDPF_ALPHAPIXELS off, which is how an entry such as 5-6-5 is announced
// as having no alpha.
DDPIXELFORMAT Rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT f;
  f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}

}  // namespace

void SetTextureLimits(const TextureLimits& limits) {
  LimitsStore& s = Limits();
  std::lock_guard hold(s.lock);
  s.limits = limits;
}

namespace detail {

// Tells the causes apart by result code: null, then a surface without reachable memory or
// DDSCAPS_3DDEVICE, then a pixel format the rasteriser has no case for. BindTarget does not repeat
// these tests, so a target has to pass here first.
HRESULT CheckTarget(IDirectDrawSurface7* target) {
  SurfaceMemory m;
  if (!target) return DDERR_INVALIDPARAMS;
  if (!GetSurfaceMemory(target, m) || !(m.caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
  TargetFormat f;
  if (!TargetFormatOf(m.format, f)) return DDERR_INVALIDPIXELFORMAT;
  return D3D_OK;
}

// Takes over the caller's reference to `d3d`: there is no AddRef here, yet the destructor releases
// it. The target, in contrast, gets its own reference in BindTarget.
Device::Device(IDirect3D7* d3d, IDirectDrawSurface7* target) : d3d_(d3d) {
  world_ = view_ = projection_ = Identity();
  rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
  rs_[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  rs_[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  rs_[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
  rs_[D3DRENDERSTATE_LASTPIXEL] = TRUE;
  rs_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  rs_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  rs_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  rs_[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  rs_[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs_[D3DRENDERSTATE_CLIPPING] = TRUE;
  rs_[D3DRENDERSTATE_LIGHTING] = TRUE;
  rs_[D3DRENDERSTATE_COLORVERTEX] = TRUE;
  rs_[D3DRENDERSTATE_LOCALVIEWER] = TRUE;
  // Stage 0 starts out multiplying the texture with the current colour and taking alpha from the
  // texture; the later stages start disabled. Each stage reads the coordinate set of its own
  // number.
  for (int s = 0; s < kStages; ++s) {
    auto& t = tss_[static_cast<std::size_t>(s)];
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    t[D3DTSS_MINFILTER] = D3DTFN_POINT;
    t[D3DTSS_MIPFILTER] = D3DTFP_NONE;
  }
  // Has to come before ZENABLE is set below, because this call is what fills depth_.
  BindTarget(target);
  // A depth buffer attached when the device is made switches depth testing on.
  rs_[D3DRENDERSTATE_ZENABLE] = depth_ ? D3DZB_TRUE : D3DZB_FALSE;
  // The hook is a static function that looks devices up in the waiting table, so each further
  // device installs the same one again without displacing anything.
  SetSurfaceAccessHook(&Device::RunScenesOn);
}

// The waiting commands run first, while the target, depth buffer and textures they use are still
// referenced. RunScene also takes this device out of the waiting table, which would otherwise keep
// a pointer to a destroyed object.
Device::~Device() {
  RunScene();
  for (IDirectDrawSurface7*& t : textures_) SafeRelease(t);
  SafeRelease(depth_);
  SafeRelease(target_);
  d3d_->Release();
}

void Device::BindTarget(IDirectDrawSurface7* target) {
  // The new reference is taken before the old one is dropped, so that binding the current target
  // again cannot bring its count to zero in between.
  target->AddRef();
  SafeRelease(target_);
  SafeRelease(depth_);
  target_ = target;
  DDSCAPS2 caps;
  caps.dwCaps = DDSCAPS_ZBUFFER;
  IDirectDrawSurface7* depth = nullptr;
  if (SUCCEEDED(target->GetAttachedSurface(&caps, &depth))) {
    SurfaceMemory m;
    DepthFormat f;
    // GetAttachedSurface hands out a reference. It is kept in depth_ when the format is usable and
    // given back otherwise; depth_ then stays null and the device behaves as if no depth buffer
    // were attached.
    if (GetSurfaceMemory(depth, m) && DepthFormatOf(m.format, f)) {
      depth_ = depth;
    } else {
      depth->Release();
    }
  }
  SurfaceMemory m;
  GetSurfaceMemory(target, m);
  // Binding resets the viewport to the whole surface with depth range 0 to 1, so a 640 × 480
  // target gives {0, 0, 640, 480, 0, 1}. A viewport set earlier is lost and must be set again
  // after SetRenderTarget.
  viewport_ = D3DVIEWPORT7{0, 0, static_cast<DWORD>(m.width), static_cast<DWORD>(m.height), 0, 1};
}

HRESULT Device::GetCaps(D3DDEVICEDESC7* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("d3d.GetCaps")) return DDERR_GENERIC;
  TextureLimits limits;
  {
    // The limits are copied in this small scope so that the lock is not held while the description
    // is filled in.
    LimitsStore& s = Limits();
    std::lock_guard hold(s.lock);
    limits = s.limits;
  }
  *desc = D3DDEVICEDESC7{};
  desc->dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY |
                    D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                    D3DDEVCAPS_DRAWPRIMTLVERTEX;
  D3DPRIMCAPS& t = desc->dpcTriCaps;
  t.dwMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
  t.dwRasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL;
  // One bit per comparison function, bit n − 1 for value n: the eight functions from D3DCMP_NEVER
  // (1) to D3DCMP_ALWAYS (8) give 0xFF.
  t.dwZCmpCaps = 0xFF;
  // The same scheme for the thirteen blend factors: D3DBLEND_BOTHINVSRCALPHA is 13, so the highest
  // bit is 0x1000 and the full set is 0x1FFF. SetRenderState accepts this same range.
  t.dwSrcBlendCaps = t.dwDestBlendCaps = 0x1FFF;
  t.dwAlphaCmpCaps = 0xFF;
  t.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB |
                  D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  t.dwTextureCaps = limits.textureCaps;
  t.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR |
                          D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  t.dwTextureAddressCaps = 0x7;  // wrap, mirror, clamp
  desc->dpcLineCaps = t;
  desc->dwDeviceRenderBitDepth = 0x400 | 0x200 | 0x100;  // 16, 24, 32 bits
  desc->dwDeviceZBufferBitDepth = 0x400 | 0x100;         // 16, 32 bits
  desc->dwMinTextureWidth = desc->dwMinTextureHeight = 1;
  desc->dwMaxTextureWidth = limits.maxWidth;
  desc->dwMaxTextureHeight = limits.maxHeight;
  desc->dwMaxTextureRepeat = 32768;
  desc->dvGuardBandLeft = desc->dvGuardBandTop = -1048576.0f;
  desc->dvGuardBandRight = desc->dvGuardBandBottom = 1048576.0f;
  desc->dwFVFCaps = kMaxSets;
  // Bit n − 1 stands for texture operation n. Operation 15 is left out (0xFFFF − 0x4000 = 0xBFFF),
  // in step with SetTextureStageState, which refuses that value.
  desc->dwTextureOpCaps = 0xBFFF;
  desc->wMaxTextureBlendStages = desc->wMaxSimultaneousTextures = kStages;
  // Must agree with the limit of eight enabled lights that LightEnable enforces.
  desc->dwMaxActiveLights = 8;
  desc->dvMaxVertexW = 1e10f;
  desc->deviceGUID = IID_IDirect3DRGBDevice;
  return D3D_OK;
}

HRESULT Device::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("d3d.EnumTextureFormats")) return DDERR_GENERIC;
  const DDPIXELFORMAT formats[] = {
      Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000),      Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
      Rgb(16, 0xF800, 0x07E0, 0x001F, 0),           Rgb(16, 0x7C00, 0x03E0, 0x001F, 0),
      Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0),
  };
  // `f` is a copy, so a callback that writes through its pointer does not change the table.
  // Stopping early still counts as success.
  for (DDPIXELFORMAT f : formats) {
    if (callback(&f, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_SCENE_IN_SCENE;
  inScene_ = true;
  return D3D_OK;
}

// Drawing happens here: what was recorded since BeginScene is run in one go. An EndScene without a
// matching BeginScene is refused before anything runs.
HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
  inScene_ = false;
  RunScene();
  return D3D_OK;
}

namespace {

// The surfaces that waiting scenes owe something, each with its device, for the surface access
// hook: kept here under the table's lock, so that the hook reads nothing of a device that
// another thread may be recording into.
struct WaitingScenes {
  std::mutex lock;
  // Holds a pair from the first command a device records until RunScene starts on its commands;
  // Owe keeps pairs unique.
  std::vector<std::pair<Device*, IDirectDrawSurface7*>> owed;
};
WaitingScenes& Waiting() {
  static kvplatform::Immortal<WaitingScenes> waiting;
  return waiting.get();
}

}  // namespace

// Hands out the next command slot. recorded_ counts the live commands, while commands_ keeps its
// old slots for reuse: with three slots left over and recorded_ at 0, slot 0 is returned again
// with its former contents. The caller must therefore set each field that matters.
SceneCommand& Device::Record() {
  // Registering once per batch is enough, because SetRenderTarget runs the waiting commands before
  // it changes target_ or depth_.
  if (recorded_ == 0) {
    Owe(target_);
    if (depth_) Owe(depth_);
  }
  if (commands_.size() == recorded_) commands_.emplace_back();
  return commands_[recorded_++];
}

void Device::Owe(IDirectDrawSurface7* surface) {
  WaitingScenes& w = Waiting();
  std::lock_guard hold(w.lock);
  const std::pair<Device*, IDirectDrawSurface7*> entry{this, surface};
  if (std::find(w.owed.begin(), w.owed.end(), entry) == w.owed.end()) w.owed.push_back(entry);
}

// Brings a surface up to date by running the scenes of the devices that owe it something. The
// devices are gathered under the lock but run after it is released, since RunScene locks the same
// non-recursive mutex and would otherwise block on it.
void Device::RunScenesOn(IDirectDrawSurface7* surface) {
  std::vector<Device*> owing;
  {
    WaitingScenes& w = Waiting();
    std::lock_guard hold(w.lock);
    for (const auto& [device, owed] : w.owed)
      if (owed == surface && std::find(owing.begin(), owing.end(), device) == owing.end())
        owing.push_back(device);
  }
  for (Device* d : owing) d->RunScene();
}

// Draws the recorded commands and empties the list; with nothing recorded it returns at once, so
// callers need not check first. The commands are laid end to end in two numberings, vertices and
// assembly units, so that the rasteriser can ask for any range without regard to command borders.
void Device::RunScene() {
  if (recorded_ == 0) return;
  {
    WaitingScenes& w = Waiting();
    std::lock_guard hold(w.lock);
    // The entries go before the drawing starts: from here on RunScenesOn no longer finds this
    // device, so an access to its surfaces during the drawing does not start the same scene again.
    std::erase_if(w.owed, [this](const auto& entry) { return entry.first == this; });
  }
  // Running sums of the vertices and commands (a clear counts one), to find a chunk's commands.
  vertexStart_.assign(recorded_ + 1, 0);
  commandStart_.assign(recorded_ + 1, 0);
  for (std::size_t i = 0; i < recorded_; ++i) {
    const SceneCommand& c = commands_[i];
    // A draw of 6 vertices and 2 triangles, a clear, then a draw of 3 vertices and 1 triangle give
    // vertexStart_ = 0, 6, 6, 9 and commandStart_ = 0, 2, 3, 4. The extra last element is the
    // total.
    vertexStart_[i + 1] = vertexStart_[i] + (c.isClear ? 0 : c.vertexCount);
    commandStart_[i + 1] = commandStart_[i] + (c.isClear ? 1 : c.triangles);
  }
  // Calls each(command, first, last) for the commands' parts that overlap first … last − 1 of
  // the running sums.
  auto overlap = [&](const std::vector<std::size_t>& start, std::size_t first, std::size_t last,
                     auto&& each) {
    // Finds the last command that starts at or before `first`. The sums begin with 0, so there is
    // one to step back to. Where starts are equal, the empty commands are passed over: in 0, 6, 6,
    // 9 with first = 6, upper_bound stops at the 9 and the result is command 2.
    auto i = static_cast<std::size_t>(std::upper_bound(start.begin(), start.end(), first) -
                                      start.begin()) -
             1;
    for (; i < recorded_ && start[i] < last; ++i) {
      const std::size_t from = std::max(first, start[i]), to = std::min(last, start[i + 1]);
      // Skips commands that add nothing to this numbering, such as a clear among the vertices. For
      // vertices 4 to 7 of 0, 6, 6, 9, the first draw gets its 4 and 5, the clear is skipped, and
      // the last draw gets its 0 and 1.
      if (from < to)
        each(commands_[i], static_cast<DWORD>(from - start[i]), static_cast<DWORD>(to - start[i]));
    }
  };
  SurfaceMemory t;
  GetSurfaceMemory(target_, t);
  const RECT area{0, 0, t.width, t.height};
  raster_.Run(
      area, vertexStart_[recorded_], commandStart_[recorded_],
      [&](std::size_t first, std::size_t last) {
        overlap(vertexStart_, first, last,
                [](SceneCommand& c, DWORD from, DWORD to) { c.ProcessVertices(from, to); });
      },
      [&](std::size_t first, std::size_t last, TriangleList& list) {
        overlap(commandStart_, first, last,
                [&](SceneCommand& c, DWORD from, DWORD to) { c.Assemble(from, to, list); });
      });
  // Only the count is reset, so the slots and their storage serve the next scene. The references
  // in held_ are dropped after the run, not before, as the commands were still in use until then.
  recorded_ = 0;
  for (IDirectDrawSurface7*& texture : held_) texture->Release();
  held_.clear();
}

HRESULT Device::GetDirect3D(IDirect3D7** d3d) {
  if (!d3d) return DDERR_INVALIDPARAMS;
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirectDrawSurface7* target, DWORD) {
  if (kvplatform::ShouldFail("d3d.SetRenderTarget")) return DDERR_GENERIC;
  // Checked before anything else changes, so a refused target leaves the old binding and the
  // waiting commands as they were.
  if (const HRESULT hr = CheckTarget(target); FAILED(hr)) return hr;
  RunScene();  // what the scene drew belongs to the old target
  BindTarget(target);
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirectDrawSurface7** target) {
  if (!target) return DDERR_INVALIDPARAMS;
  target_->AddRef();
  *target = target_;
  return D3D_OK;
}

// Turns each rectangle into a clear command holding its final pixels, so later changes to the
// viewport do not affect it. The refusals all come before the first Record, so a failing call
// leaves no part of itself in the scene.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                      DWORD) {
  if (count && !rects) return DDERR_INVALIDPARAMS;
  if ((flags & D3DCLEAR_ZBUFFER) && !depth_) return D3DERR_ZBUFFER_NOTPRESENT;
  SurfaceMemory t, d;
  GetSurfaceMemory(target_, t);
  if (depth_) GetSurfaceMemory(depth_, d);
  // Both surfaces are tested whatever the flags say: clearing just the colour is also refused
  // while the attached depth buffer is locked.
  if (t.locked || (depth_ && d.locked)) return DDERR_SURFACEBUSY;
  TargetFormat tf;
  TargetFormatOf(t.format, tf);
  DepthFormat df = DepthFormat::None;
  if (depth_) DepthFormatOf(d.format, df);
  // Right and bottom are exclusive: dwX = 100 with dwWidth = 200 covers columns 100 to 299.
  const RECT view{static_cast<LONG>(viewport_.dwX), static_cast<LONG>(viewport_.dwY),
                  static_cast<LONG>(viewport_.dwX + viewport_.dwWidth),
                  static_cast<LONG>(viewport_.dwY + viewport_.dwHeight)};
  const Colour c = Unpack(color);
  // Without a depth buffer df is None and the 24-bit branch computes a value that goes unused,
  // since the depth flag was refused above in that case.
  const std::uint32_t zv =
      df == DepthFormat::D16 ? DepthValue<DepthFormat::D16>(z) : DepthValue<DepthFormat::D24X8>(z);
  // The colour is encoded once in the target's format. The buffer has room for the widest pixel,
  // and `bytes` tells how much of it is meaningful, for example 2 of the 4 for 5-6-5.
  std::uint8_t sample[4] = {};
  int bytes = 4;
  switch (tf) {
    case TargetFormat::R5G5B5: StorePixel<TargetFormat::R5G5B5>(sample, c), bytes = 2; break;
    case TargetFormat::R5G6B5: StorePixel<TargetFormat::R5G6B5>(sample, c), bytes = 2; break;
    case TargetFormat::R8G8B8: StorePixel<TargetFormat::R8G8B8>(sample, c), bytes = 3; break;
    case TargetFormat::X8R8G8B8: StorePixel<TargetFormat::X8R8G8B8>(sample, c); break;
  }
  // Each rectangle is a command of the scene; outside a scene it runs at once, after what the
  // scene still owes.
  const DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    RECT r = view;
    if (count) {
      // Cuts the rectangle to the viewport. With a viewport of columns 0 to 639, a rectangle from
      // 600 to 700 becomes 600 to 640, while one from 700 to 800 ends up with left 700 and right
      // 640 and is skipped below as empty.
      r.left = std::max(r.left, rects[i].x1);
      r.top = std::max(r.top, rects[i].y1);
      r.right = std::min(r.right, rects[i].x2);
      r.bottom = std::min(r.bottom, rects[i].y2);
    }
    if (r.left >= r.right || r.top >= r.bottom) continue;
    // This `c` is the command and hides the colour of the same name, which is already encoded in
    // `sample` by now.
    SceneCommand& c = Record();
    c.isClear = true;
    ClearCommand& k = c.clear;
    // The slot may be a reused one. Without this reset, a clear of the colour alone could carry
    // over the depth fields of an earlier clear.
    k = ClearCommand{};
    k.rect = r;
    if (flags & D3DCLEAR_TARGET) {
      k.bits = t.bits;
      k.pitch = t.pitch;
      k.bytes = bytes;
      std::memcpy(k.sample, sample, 4);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
      k.zbits = d.bits;
      k.zpitch = d.pitch;
      k.depth = df;
      k.z = zv;
    }
  }
  if (!inScene_) RunScene();
  return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (state) {
    case D3DTRANSFORMSTATE_WORLD: world_ = *matrix; break;
    case D3DTRANSFORMSTATE_VIEW: view_ = *matrix; break;
    case D3DTRANSFORMSTATE_PROJECTION: projection_ = *matrix; break;
    default: return DDERR_INVALIDPARAMS;
  }
  // Reached only when a matrix was replaced; an unknown state has returned before this, with
  // nothing changed.
  transformsDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (state) {
    case D3DTRANSFORMSTATE_WORLD: *matrix = world_; break;
    case D3DTRANSFORMSTATE_VIEW: *matrix = view_; break;
    case D3DTRANSFORMSTATE_PROJECTION: *matrix = projection_; break;
    default: return DDERR_INVALIDPARAMS;
  }
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("d3d.SetViewport")) return DDERR_GENERIC;
  SurfaceMemory t;
  GetSurfaceMemory(target_, t);
  const auto w = static_cast<std::uint64_t>(t.width), h = static_cast<std::uint64_t>(t.height);
  // The sums are made in 64 bits because 32 would wrap: dwX = 0xFFFFFFFF with dwWidth = 2 would
  // come out as 1 and pass. The depth test is written as a negated condition so that a NaN, which
  // fails each comparison, is refused as well.
  if (viewport->dwWidth == 0 || viewport->dwHeight == 0 ||
      std::uint64_t{viewport->dwX} + viewport->dwWidth > w ||
      std::uint64_t{viewport->dwY} + viewport->dwHeight > h ||
      !(viewport->dvMinZ >= 0 && viewport->dvMinZ <= viewport->dvMaxZ && viewport->dvMaxZ <= 1))
    return DDERR_INVALIDPARAMS;
  viewport_ = *viewport;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  material_ = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  *material = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT7* light) {
  // Directional lights only: the device lights with nothing else.
  if (!light || light->dltType != D3DLIGHT_DIRECTIONAL || index >= 4096) return DDERR_INVALIDPARAMS;
  // The list grows to the index used: SetLight(5) on an empty list makes six slots and marks just
  // the last as set. The bound of 4096 above limits that growth.
  if (index >= lights_.size()) lights_.resize(index + 1);
  // The enabled flag is not touched, so replacing the values of a light that is on leaves it on.
  lights_[index].light = *light;
  lights_[index].set = true;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT7* light) {
  if (!light || index >= lights_.size() || !lights_[index].set) return DDERR_INVALIDPARAMS;
  *light = lights_[index].light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (index >= 4096) return DDERR_INVALIDPARAMS;
  if (index >= lights_.size()) lights_.resize(index + 1);
  // Taken after the resize, which may move the elements and would leave an earlier reference
  // dangling.
  Light& l = lights_[index];
  if (!l.set) {
    // Enabling a light never set gives the default light: white, pointing along +z.
    l.light = D3DLIGHT7{};
    l.light.dcvDiffuse = {1, 1, 1, 0};
    l.light.dvDirection = {0, 0, 1};
    l.set = true;
  }
  if (enable) {
    int active = 0;
    for (const Light& other : lights_) active += other.enabled ? 1 : 0;
    // The count includes this light if it is already on, so enabling one of eight active lights
    // again succeeds and a ninth is refused. After a refusal a light that was unset keeps the
    // default values given above.
    if (!l.enabled && active >= 8) return DDERR_INVALIDPARAMS;
  }
  l.enabled = enable != FALSE;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || index >= lights_.size() || !lights_[index].set) return DDERR_INVALIDPARAMS;
  *enable = lights_[index].enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Keeps the index inside rs_. Each refusal below also returns before the store, so the previous
  // value stays in force.
  if (state == 0 || state >= kRenderStates) return DDERR_INVALIDPARAMS;
  // What the rasteriser does not draw is refused rather than drawn otherwise.
  switch (state) {
    case D3DRENDERSTATE_FILLMODE:
      if (value != D3DFILL_SOLID) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_SHADEMODE:
      if (value != D3DSHADE_FLAT && value != D3DSHADE_GOURAUD) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_ZENABLE:
      // Allows off and on; the w-buffer choice, D3DZB_USEW (2), is refused.
      if (value > D3DZB_TRUE) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_CULLMODE:
      if (value < D3DCULL_NONE || value > D3DCULL_CCW) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_ZFUNC:
    case D3DRENDERSTATE_ALPHAFUNC:
      if (value < D3DCMP_NEVER || value > D3DCMP_ALWAYS) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND:
      if (value < D3DBLEND_ZERO || value > D3DBLEND_BOTHINVSRCALPHA) return DDERR_INVALIDPARAMS;
      break;
    case D3DRENDERSTATE_FOGENABLE:
    case D3DRENDERSTATE_STENCILENABLE:
      if (value) return DDERR_INVALIDPARAMS;
      break;
    // States without a case here are stored unexamined, and GetRenderState gives them back as they
    // were set.
    default: break;
  }
  rs_[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state == 0 || state >= kRenderStates) return DDERR_INVALIDPARAMS;
  *value = rs_[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirectDrawSurface7** texture) {
  // An empty stage is no error: the caller gets D3D_OK and a null pointer. A texture that is
  // returned carries a reference the caller must release.
  if (!texture || stage >= kStages) return DDERR_INVALIDPARAMS;
  *texture = textures_[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (stage >= kStages) return DDERR_INVALIDPARAMS;
  if (texture) {
    SurfaceMemory m;
    TexelFormat f;
    if (!GetSurfaceMemory(texture, m) || !(m.caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDCAPS;
    if (!TexelFormatOf(m.format, f)) return DDERR_INVALIDPIXELFORMAT;
    // Taken before the stage's old reference is released, so binding the same texture again cannot
    // destroy it. The checks above return earlier and leave the current binding alone.
    texture->AddRef();
  }
  SafeRelease(textures_[stage]);
  textures_[stage] = texture;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (!value || stage >= kStages || state == 0 || state >= kStageStates) return DDERR_INVALIDPARAMS;
  *value = tss_[stage][state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (stage >= kStages || state == 0 || state >= kStageStates) return DDERR_INVALIDPARAMS;
  auto& t = tss_[stage];
  switch (state) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      // The valid operations run from 1 to 16 with a gap: 16 − 1 = 15 has no name in D3DTEXTUREOP
      // and is refused on its own.
      if (value < D3DTOP_DISABLE || value > D3DTOP_BLENDCURRENTALPHA ||
          value == D3DTOP_BLENDCURRENTALPHA - 1)
        return DDERR_INVALIDPARAMS;
      break;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
      // The selector must be one of 0 to 4, and no bits may be set beyond it and the two
      // modifiers. 0x12 (texture, complemented) passes; 0x05 fails the first test and 0x42 the
      // second, for its leftover 0x40.
      if ((value & D3DTA_SELECTMASK) > D3DTA_SPECULAR ||
          (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)))
        return DDERR_INVALIDPARAMS;
      break;
    case D3DTSS_TEXCOORDINDEX:
      if (value >= kMaxSets) return DDERR_INVALIDPARAMS;  // generated coordinates do not exist
      break;
    case D3DTSS_ADDRESS:
      if (value < D3DTADDRESS_WRAP || value > D3DTADDRESS_CLAMP) return DDERR_INVALIDPARAMS;
      // Shorthand for both directions. A later ADDRESSU or ADDRESSV overrides its own direction,
      // while the value read back for ADDRESS stays what was set here.
      t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = value;
      break;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
      if (value < D3DTADDRESS_WRAP || value > D3DTADDRESS_CLAMP) return DDERR_INVALIDPARAMS;
      break;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
      // One test serves both filters, since the point and linear values are 1 and 2 in the
      // magnifying and the minifying enumeration alike.
      if (value != D3DTFG_POINT && value != D3DTFG_LINEAR) return DDERR_INVALIDPARAMS;
      break;
    default: break;
  }
  t[state] = value;
  return D3D_OK;
}

}  // namespace detail
}  // namespace kvd3d
