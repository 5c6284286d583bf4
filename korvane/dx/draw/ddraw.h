// A software DirectDraw: the display object with its cooperative levels and display modes,
// surfaces in the display's pixel format (the primary surface is the window's client area),
// locks, scaled and 1:1 copies with a source colour key, colour fills, device contexts for a
// canvas, and a clipper that keeps windowed output inside the window.
//
// Interfaces are reference counted the COM way. Every creation, lock and copy asks
// kvplatform::ShouldFail("ddraw.<Operation>") first (CoCreateInstance, Initialize,
// SetCooperativeLevel, SetDisplayMode, CreateSurface, CreateClipper, Lock, Blt, BltFast, GetDC),
// so a test can make any of them fail with DDERR_GENERIC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "korvane/dx/com/com.h"
#include "platform/core/wintypes.h"

class TRasterTarget;

namespace kvddraw {

using namespace kvcom;

inline constexpr GUID CLSID_DirectDraw{
    0xD7B70EE0, 0x4340, 0x11CF, {0xB0, 0x63, 0x00, 0x20, 0xAF, 0xC2, 0xCD, 0x35}};
inline constexpr GUID IID_IDirectDraw7{
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr GUID IID_IDirectDrawSurface7{
    0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr GUID IID_IDirectDrawClipper{
    0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// ---- result codes ----------------------------------------------------------------------------

constexpr HRESULT MakeDdResult(std::uint32_t code) {
  return static_cast<HRESULT>(0x88760000u | code);
}
inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DDERR_ALREADYINITIALIZED = MakeDdResult(5);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdResult(130);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDdResult(150);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDdResult(212);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDdResult(225);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDdResult(564);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDdResult(430);
inline constexpr HRESULT DDERR_UNSUPPORTEDMODE = MakeDdResult(590);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDdResult(584);
inline constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT DDERR_NOCOLORKEY = MakeDdResult(215);
inline constexpr HRESULT DDERR_NODC = MakeDdResult(586);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDdResult(620);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDdResult(450);
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeDdResult(100);
inline constexpr HRESULT DDERR_CANNOTATTACHSURFACE = MakeDdResult(110);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDdResult(255);
inline constexpr HRESULT DDERR_SURFACEALREADYATTACHED = MakeDdResult(410);

// ---- flags -----------------------------------------------------------------------------------

inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

inline constexpr DWORD DDSD_CAPS = 0x1;
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_LPSURFACE = 0x800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
inline constexpr DWORD DDSD_CKSRCBLT = 0x10000;
inline constexpr DWORD DDSD_TEXTURESTAGE = 0x100000;

inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
inline constexpr DWORD DDSCAPS_3DDEVICE = 0x2000;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr DWORD DDSCAPS_ZBUFFER = 0x20000;

inline constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x10;

inline constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr DWORD DDPF_FOURCC = 0x4;
inline constexpr DWORD DDPF_RGB = 0x40;
// A depth format. Its shared members then read: dwRGBBitCount = bits of storage,
// dwRBitMask = stencil bits, dwGBitMask = depth mask, dwBBitMask = stencil mask.
inline constexpr DWORD DDPF_ZBUFFER = 0x400;
inline constexpr DWORD DDPF_STENCILBUFFER = 0x4000;
inline constexpr DWORD DDPF_LUMINANCE = 0x20000;
inline constexpr DWORD DDPF_BUMPLUMINANCE = 0x40000;
inline constexpr DWORD DDPF_BUMPDUDV = 0x80000;

inline constexpr DWORD DDLOCK_WAIT = 0x1;
inline constexpr DWORD DDLOCK_READONLY = 0x10;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x20;

inline constexpr DWORD DDBLT_COLORFILL = 0x400;
inline constexpr DWORD DDBLT_KEYSRC = 0x8000;
inline constexpr DWORD DDBLT_WAIT = 0x1000000;

inline constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
inline constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x1;
inline constexpr DWORD DDBLTFAST_WAIT = 0x10;

inline constexpr DWORD DDCKEY_SRCBLT = 0x8;

// ---- descriptions ----------------------------------------------------------------------------

struct DDPIXELFORMAT {
  DWORD dwSize = sizeof(DDPIXELFORMAT);
  DWORD dwFlags = 0;
  DWORD dwFourCC = 0;
  DWORD dwRGBBitCount = 0;
  DWORD dwRBitMask = 0;
  DWORD dwGBitMask = 0;
  DWORD dwBBitMask = 0;
  DWORD dwRGBAlphaBitMask = 0;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue = 0;
  DWORD dwColorSpaceHighValue = 0;
};

struct DDSCAPS2 {
  DWORD dwCaps = 0, dwCaps2 = 0, dwCaps3 = 0, dwCaps4 = 0;
};

// The surface description. Its size field is this record's size (124 bytes on 32-bit systems,
// larger here only through the width of the pixel address).
struct DDSURFACEDESC2 {
  DWORD dwSize = sizeof(DDSURFACEDESC2);
  DWORD dwFlags = 0;
  DWORD dwHeight = 0;
  DWORD dwWidth = 0;
  LONG lPitch = 0;
  DWORD dwBackBufferCount = 0;
  DWORD dwMipMapCount = 0;
  DWORD dwAlphaBitDepth = 0;
  DWORD dwReserved = 0;
  void* lpSurface = nullptr;
  DDCOLORKEY ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage = 0;
};

// Effects of a copy; only the fill colour is used (with DDBLT_COLORFILL).
struct DDBLTFX {
  DWORD dwSize = sizeof(DDBLTFX);
  DWORD dwDDFX = 0;
  DWORD dwROP = 0;
  DWORD dwFillColor = 0;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

// A device context of a surface: a raster a canvas draws on, in the surface's pixel format,
// valid from GetDC to ReleaseDC.
using HDC = TRasterTarget*;

// ---- interfaces ------------------------------------------------------------------------------

class IDirectDrawClipper : public IUnknown {
 public:
  // Clips to the client area of `window`.
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;
};

class IDirectDrawSurface7 : public IUnknown {
 public:
  // Locks the whole surface (rect null) or a rectangle. The description receives the address of
  // the rectangle's first pixel, the pitch, the size and the pixel format.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  // Scaled copy of srcRect of src onto destRect (nulls: whole surfaces), with DDBLT_KEYSRC
  // skipping the source's colour key; or, with DDBLT_COLORFILL, fills destRect with the raw
  // value fx->dwFillColor.
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags,
                      DDBLTFX* fx) = 0;
  // 1:1 copy of srcRect (null: the whole source) to (x, y); DDBLTFAST_SRCCOLORKEY skips the
  // source's colour key. The rectangles must lie inside both surfaces.
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect,
                          DWORD trans) = 0;
  virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  // A device context on the whole surface; the surface counts as locked until ReleaseDC.
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  // Attaches a depth buffer (DDSCAPS_ZBUFFER, the same size) to this surface, which holds a
  // reference to it until it is detached or destroyed; one depth buffer per surface.
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* attached) = 0;
  // Detaches `attached` (none: every attached surface).
  virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* attached) = 0;
  // The first attached surface whose caps include caps->dwCaps, with a new reference.
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** attached) = 0;
};

class IDirectDraw7 : public IUnknown {
 public:
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Exclusive full screen only: the window takes the display at width × height × bits.
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                 DWORD flags) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  // The display's size and pixel format.
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                                IUnknown* outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
};

// Makes a new, uninitialised DirectDraw object (CLSID_DirectDraw, IID_IDirectDraw7).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// An interface that another layer adds to the DirectDraw object (the 3D layer adds
// IDirect3D7). It is part of that object: its AddRef, Release and QueryInterface are the
// object's, so it shares the object's count, and it lives as long as the object does.
class DirectDrawExtension {
 public:
  virtual ~DirectDrawExtension() = default;
  // The interface answering `iid`, cast to it, or nullptr.
  virtual void* Interface(REFIID iid) = 0;
};
// Makes the extension of `owner`, the first time `owner` is asked for the identifier.
using ExtensionFactory = std::unique_ptr<DirectDrawExtension> (*)(IDirectDraw7* owner);
// QueryInterface of every DirectDraw object answers `iid` through the extension that
// `factory` makes. Registered before the first query; registering an identifier again
// replaces its factory.
void RegisterExtension(REFIID iid, ExtensionFactory factory);

// The memory of an off-screen surface, for a renderer that reads and writes it inside its own
// calls (the 3D device): no lock is taken and no failure is injected. `locked` tells that the
// surface is locked or its device context is out, when nobody else may write it.
struct SurfaceMemory {
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t pitch = 0;
  int width = 0, height = 0;
  DDPIXELFORMAT format;
  DWORD caps = 0;
  bool locked = false;
};
// False for the primary surface and for none.
bool GetSurfaceMemory(IDirectDrawSurface7* surface, SurfaceMemory& out);

// Called with a surface before Lock, GetDC, Blt or BltFast (on either side) reads or writes its
// pixels, so that a renderer holding work it owes the surface (the 3D device's scene) finishes
// it first. One hook for the process, set before the surfaces are used; called on the thread
// that uses the surface.
using SurfaceAccessHook = void (*)(IDirectDrawSurface7* surface);
void SetSurfaceAccessHook(SurfaceAccessHook hook);

}  // namespace kvddraw
