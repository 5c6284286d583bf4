// The display object: cooperative level, display mode, creation of surfaces and clippers.
#include "korvane/dx/draw/objects.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/failure.h"
#include "platform/core/immortal.h"
#include "platform/ui/display.h"

namespace kvddraw {

namespace display = kvplatform::display;

namespace {

// One list for the whole process, shared by every DirectDraw object; the lock is held both to
// register and to look up a factory.
struct ExtensionRegistry {
  std::mutex lock;
  std::vector<std::pair<GUID, ExtensionFactory>> factories;
};

// A local static is built on first use, so RegisterExtension also works when called from another
// file's static initialisation.
ExtensionRegistry& Registry() {
  static kvplatform::Immortal<ExtensionRegistry> registry;
  return registry.get();
}

}  // namespace

// A replaced factory affects only objects that have not yet made this extension; the others go on
// using the one kept in extensions_.
void RegisterExtension(REFIID iid, ExtensionFactory factory) {
  ExtensionRegistry& r = Registry();
  std::lock_guard hold(r.lock);
  for (auto& entry : r.factories) {
    if (entry.first == iid) {
      entry.second = factory;
      return;
    }
  }
  r.factories.emplace_back(iid, factory);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (kvplatform::ShouldFail("ddraw.CoCreateInstance")) return DDERR_GENERIC;
  if (!CoInitialized()) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_DirectDraw)) return REGDB_E_CLASSNOTREG;
  if (!(iid == IID_IDirectDraw7) && !(iid == IID_IUnknown)) return E_NOINTERFACE;
  *object = static_cast<IDirectDraw7*>(new detail::DirectDraw());
  return DD_OK;
}

namespace detail {

// The handle is stored as given; unlike SetCooperativeLevel, this does not ask the display about
// it.
HRESULT Clipper::SetHWnd(DWORD, HWND window) {
  window_ = window;
  return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* window) {
  if (!window) return DDERR_INVALIDPARAMS;
  *window = window_;
  return DD_OK;
}

// Leaves full screen if this object entered it; without a mode set, the call does nothing.
DirectDraw::~DirectDraw() { RestoreDisplayMode(); }

void* DirectDraw::FindInterface(REFIID iid) {
  if (iid == IID_IDirectDraw7) return static_cast<IDirectDraw7*>(this);
  // An extension made earlier answers first, so repeated queries reach the same extension object
  // and its state.
  for (const auto& [id, extension] : extensions_)
    if (id == iid) return extension->Interface(iid);
  // The factory is copied out and called after the lock is released. The mutex is not recursive,
  // so a factory that registers or queries an extension would otherwise block itself.
  ExtensionFactory factory = nullptr;
  {
    ExtensionRegistry& r = Registry();
    std::lock_guard hold(r.lock);
    for (const auto& entry : r.factories)
      if (entry.first == iid) factory = entry.second;
  }
  if (!factory) return nullptr;
  auto extension = factory(this);
  // A factory that returns nothing leaves no entry, so the next query calls it again.
  if (!extension) return nullptr;
  // The interface is fetched before the move below, which leaves `extension` empty. The pointer
  // stays good because the vector moves only the owning pointer, not the object.
  void* found = extension->Interface(iid);
  extensions_.emplace_back(iid, std::move(extension));
  return found;
}

HRESULT DirectDraw::Initialize(GUID* driver) {
  // An injected failure comes before any state changes, so a later call can still initialise the
  // object.
  if (kvplatform::ShouldFail("ddraw.Initialize")) return DDERR_GENERIC;
  if (initialized_) return DDERR_ALREADYINITIALIZED;
  if (driver) return DDERR_INVALIDPARAMS;  // only the default display driver exists
  initialized_ = true;
  return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
  if (!initialized_) return DDERR_NOTINITIALIZED;
  if (kvplatform::ShouldFail("ddraw.SetCooperativeLevel")) return DDERR_GENERIC;
  // The flags are compared whole: only 0x11 (exclusive full screen) and 0x8 (normal) pass, and an
  // extra bit such as in 0x19 is refused.
  const bool exclusive = flags == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  if (!exclusive && flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
  // Output needs a window to go to: a handle that names none is refused.
  display::ClientPixels probe;
  if (!display::ClientFormat(window, probe)) return DDERR_INVALIDPARAMS;
  // This must run before window_ is replaced, because RestoreDisplayMode takes the window that
  // entered full screen from window_.
  if (!exclusive) RestoreDisplayMode();
  window_ = window;
  exclusive_ = exclusive;
  cooperative_ = true;
  return DD_OK;
}

// The refresh rate and flags are ignored. exclusive_ is set only by a successful
// SetCooperativeLevel, so window_ has been accepted by the time it is used here.
HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD, DWORD) {
  if (!initialized_) return DDERR_NOTINITIALIZED;
  if (kvplatform::ShouldFail("ddraw.SetDisplayMode")) return DDERR_GENERIC;
  if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return DDERR_UNSUPPORTEDMODE;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return DDERR_UNSUPPORTEDMODE;
  if (!display::EnterFullScreen(window_, static_cast<int>(width), static_cast<int>(height),
                                static_cast<int>(bitsPerPixel)))
    return DDERR_UNSUPPORTEDMODE;
  // Set only after the switch succeeded, so a refused first mode leaves nothing to undo.
  modeSet_ = true;
  return DD_OK;
}

// Can be called repeatedly: modeSet_ lets LeaveFullScreen run once per mode set, and the result is
// DD_OK either way.
HRESULT DirectDraw::RestoreDisplayMode() {
  if (modeSet_) {
    display::LeaveFullScreen(window_);
    modeSet_ = false;
  }
  return DD_OK;
}

// Asks the window on each call instead of caching, so the answer follows mode changes. On failure
// `format` is left untouched.
bool DirectDraw::DisplayFormat(DDPIXELFORMAT& format) const {
  display::ClientPixels c;
  if (!display::ClientFormat(window_, c)) return false;
  format = DDPIXELFORMAT{};
  format.dwFlags = DDPF_RGB;
  // A 5-5-5 display is stored in 16 bits; its masks tell it apart.
  format.dwRGBBitCount = static_cast<DWORD>(c.bitsPerPixel == 15 ? 16 : c.bitsPerPixel);
  format.dwRBitMask = c.redMask;
  format.dwGBitMask = c.greenMask;
  format.dwBBitMask = c.blueMask;
  return true;
}

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2* desc) {
  // The caller must fill in dwSize before the call; a default-constructed description already has
  // it.
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
  display::ClientPixels c;
  if (!display::ClientFormat(window_, c)) return DDERR_GENERIC;
  *desc = DDSURFACEDESC2{};
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(c.width);
  desc->dwHeight = static_cast<DWORD>(c.height);
  DisplayFormat(desc->ddpfPixelFormat);
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                                  IUnknown* outer) {
  if (!surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (!initialized_) return DDERR_NOTINITIALIZED;
  if (kvplatform::ShouldFail("ddraw.CreateSurface")) return DDERR_GENERIC;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || !(desc->dwFlags & DDSD_CAPS))
    return DDERR_INVALIDPARAMS;
  if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
  // The placement bits are rewritten below so that exactly one is set: video memory wins if both
  // are asked for, and system memory is filled in if neither is.
  const DWORD caps = desc->ddsCaps.dwCaps;
  // A primary surface takes nothing else from the description: size and format are not read.
  // primary_ holds no reference, and a second primary is refused until PrimaryReleased clears it.
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (primary_) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    primary_ = new Surface(this);
    *surface = primary_;
    return DD_OK;
  }
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
    return DDERR_INVALIDPARAMS;
  // At the limit, 16384 × 16384 pixels of 4 bytes come to 2^30 bytes before any row padding, which
  // still fits a signed 32-bit int.
  if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
    return DDERR_INVALIDPARAMS;
  DDPIXELFORMAT format;
  if (desc->dwFlags & DDSD_PIXELFORMAT) {
    format = desc->ddpfPixelFormat;
  } else if (!DisplayFormat(format)) {
    return DDERR_GENERIC;
  }
  // Whole bytes only, matching the 1 to 4 bytes that the blit code handles.
  if (format.dwRGBBitCount != 8 && format.dwRGBBitCount != 16 && format.dwRGBBitCount != 24 &&
      format.dwRGBBitCount != 32)
    return DDERR_INVALIDPIXELFORMAT;
  // A depth buffer holds depths, never colours: it needs a depth format of 16 or 32 bits.
  const bool depth = (caps & DDSCAPS_ZBUFFER) != 0;
  // The cap and the format must agree in both directions. A depth buffer requested without a pixel
  // format fails here, since the display's format filled in above is a colour format.
  if (depth != ((format.dwFlags & DDPF_ZBUFFER) != 0) ||
      (depth && format.dwRGBBitCount != 16 && format.dwRGBBitCount != 32))
    return DDERR_INVALIDPIXELFORMAT;
  // Neither memory is scarcer than the other here: both live in the process's own memory.
  const DWORD placement = caps & DDSCAPS_VIDEOMEMORY ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY;
  *surface =
      new Surface(this, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight), format,
                  (caps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY)) | placement);
  return DD_OK;
}

// Needs neither Initialize nor a cooperative level, unlike CreateSurface; the clipper is given no
// link to this object.
HRESULT DirectDraw::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = nullptr;
  if (kvplatform::ShouldFail("ddraw.CreateClipper")) return DDERR_GENERIC;
  if (outer) return CLASS_E_NOAGGREGATION;
  *clipper = new Clipper();
  return DD_OK;
}

}  // namespace detail
}  // namespace kvddraw
