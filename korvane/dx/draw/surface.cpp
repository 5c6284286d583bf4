// Surfaces: pixel access, locks, copies, fills, colour keys and device contexts.
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "korvane/dx/draw/objects.h"
#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/ui/display.h"
#include "platform/ui/window_system.h"

namespace kvddraw::detail {

namespace display = kvplatform::display;

namespace {

// One hook serves all surfaces. The release store in SetSurfaceAccessHook pairs with the acquire
// load in BeforeAccess, so whatever was set up before installing the hook is visible to the thread
// that calls it.
std::atomic<SurfaceAccessHook> g_accessHook{nullptr};

// What the renderer of the hook owes these surfaces is done before their pixels are touched.
void BeforeAccess(IDirectDrawSurface7* a, IDirectDrawSurface7* b = nullptr) {
  // Loaded once, so the null test and both calls use the same hook even if another thread replaces
  // it meanwhile.
  const SurfaceAccessHook hook = g_accessHook.load(std::memory_order_acquire);
  if (!hook) return;
  hook(a);
  if (b && b != a) hook(b);
}

// Right and bottom are exclusive, so {5, 0, 5, 10} is empty, and so is an inverted rectangle.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// Shared edges count as inside. An inverted rectangle such as {10, 10, 5, 5} can pass too, so
// callers must also rule out empty input.
bool Inside(const RECT& r, const RECT& bounds) {
  return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
         r.bottom <= bounds.bottom;
}
// Rectangles that don't meet give all zeros, not an inverted result: x ranges 0-10 and 20-30 would
// otherwise yield left 20, right 10.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return Empty(r) ? RECT{} : r;
}
// Subtracts `by`, which turns surface coordinates into view coordinates when given the origin:
// left 110 with origin 100 becomes 10. Callers going the other way pass the origin negated.
RECT Offset(RECT r, const POINT& by) {
  r.left -= by.x;
  r.right -= by.x;
  r.top -= by.y;
  r.bottom -= by.y;
  return r;
}
// Empty operands are skipped; otherwise the all-zero rectangle that GetDC starts from would
// stretch every result to the point (0, 0).
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

Surface::Surface(DirectDraw* owner, int width, int height, const DDPIXELFORMAT& format, DWORD caps)
    : owner_(owner), primary_(false), width_(width), height_(height), format_(format), caps_(caps) {
  owner_->AddRef();
  // Rows start on 4-byte boundaries, as display drivers lay them out.
  pitch_ = (std::ptrdiff_t{width} * BytesPerPixel() + 3) & ~std::ptrdiff_t{3};
  // A row of 5 pixels at 3 bytes takes 15 bytes, and (15 + 3) & ~3 gives a pitch of 16. The
  // padding is part of the allocation, and all of it starts at zero.
  memory_.assign(static_cast<std::size_t>(pitch_) * height, 0);
}

// The primary allocates no pixels here; BeginPixels finds them anew from the owner's window at
// each access.
Surface::Surface(DirectDraw* owner)
    : owner_(owner), primary_(true), caps_(DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY) {
  owner_->AddRef();
  owner_->DisplayFormat(format_);
}

Surface::~Surface() {
  for (Surface* s : attached_) s->Release();
  // A primary destroyed while locked, or with its device context out, still holds the client lock.
  // Nothing is presented in that case.
  if (clientLocked_) display::UnlockClient(owner_->Window());
  SafeRelease(clipper_);
  // The owner must hear of this before the reference below is dropped, since that Release may
  // destroy it.
  if (primary_) owner_->PrimaryReleased();
  owner_->Release();
}

// Describes the pixels in two coordinate systems: `view` counts from (0, 0), `bounds` is in the
// surface's own coordinates, and `origin` is the difference. A windowed 640x480 client at screen
// (100, 50) has bounds {100, 50, 740, 530}. On false there are no pixels to use, and the callers
// here report DDERR_SURFACELOST.
bool Surface::BeginPixels(Pixels& out) {
  if (!primary_) {
    out.view = {memory_.data(), pitch_, width_, height_, BytesPerPixel()};
    out.origin = {};
    out.bounds = {0, 0, width_, height_};
    return true;
  }
  // The primary is the window's client area, at its place on the screen when windowed.
  display::ClientPixels c;
  if (display::LockClient(owner_->Window(), c)) {
    clientLocked_ = true;
  } else {
    // A hidden window shows nothing, like a covered part of the screen: its pixels go to a
    // scratch area of the client's size and format.
    auto* native = kvplatform::ui::NativeWindow::FromHandle(owner_->Window());
    // Only a hidden window gets the scratch area. A visible one whose client can't be locked is a
    // failure.
    if (!native || native->Visible() || !display::ClientFormat(owner_->Window(), c)) return false;
    // Bits are rounded up to whole bytes and rows to 4 bytes: 101 pixels at 16 bits take 202
    // bytes, so the pitch is 204.
    c.pitch = (c.width * ((c.bitsPerPixel + 7) / 8) + 3) & ~3;
    hiddenPixels_.resize(static_cast<std::size_t>(c.pitch) * c.height);
    c.bits = hiddenPixels_.data();
    // Tells EndPixels that there is nothing to unlock or present.
    clientLocked_ = false;
  }
  // Read again at each access, because the display format may have changed since the surface was
  // created.
  owner_->DisplayFormat(format_);
  out.view = {c.bits, c.pitch, c.width, c.height, BytesPerPixel()};
  out.origin = {};
  if (!owner_->Exclusive()) ClientToScreen(owner_->Window(), &out.origin);
  out.bounds = {out.origin.x, out.origin.y, out.origin.x + c.width, out.origin.y + c.height};
  return true;
}

// Closes what BeginPixels opened. `changed` is in surface coordinates and is converted to client
// coordinates for presenting; memory surfaces have nothing to do.
void Surface::EndPixels(const RECT& changed) {
  if (!primary_) return;
  const HWND window = owner_->Window();
  if (!clientLocked_) return;
  clientLocked_ = false;
  display::UnlockClient(window);
  // Tested after the unlock, so an access that changed nothing still gives the client back.
  if (Empty(changed)) return;
  POINT origin{};
  if (!owner_->Exclusive()) ClientToScreen(window, &origin);
  display::PresentClient(window, Offset(changed, origin));
}

// Gives the drawable area in surface coordinates. Without a clipper window that is the whole
// surface; if the client rectangle can't be read it is empty, so drawing is suppressed rather than
// left unclipped.
RECT Surface::ClipArea(const Pixels& p) const {
  auto* clipper = static_cast<Clipper*>(clipper_);
  if (!clipper || !clipper->Window()) return p.bounds;
  RECT client{};
  if (!GetClientRect(clipper->Window(), &client)) return {};
  POINT origin{};
  if (primary_) ClientToScreen(clipper->Window(), &origin);
  // The negated origin makes Offset add: a 200x100 client at (30, 40) becomes {30, 40, 230, 140}
  // before it is cut to the bounds.
  return Intersect(p.bounds, Offset(client, {-origin.x, -origin.y}));
}

// Doesn't look at hasKey_, so callers must. The mask holds just the bits the format uses: 32-bit
// pixels with three 8-bit colours and no alpha give 0x00FFFFFF, leaving the filler byte out.
SourceKey Surface::KeyFor() const {
  SourceKey k;
  k.low = key_.dwColorSpaceLowValue;
  k.high = key_.dwColorSpaceHighValue;
  const std::uint32_t significant =
      format_.dwRBitMask | format_.dwGBitMask | format_.dwBBitMask | format_.dwRGBAlphaBitMask;
  const int bits = static_cast<int>(format_.dwRGBBitCount);
  // A format without masks compares the whole pixel, 0xFF for 8 bits. 32 bits are handled apart
  // because shifting a 32-bit value by 32 is undefined.
  k.mask = significant ? significant : (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
  return k;
}

// Both blits require this, as they don't convert pixels. Alpha masks are not compared, so surfaces
// differing only in alpha count as equal.
bool Surface::SameFormat(const Surface& o) const {
  return format_.dwRGBBitCount == o.format_.dwRGBBitCount &&
         format_.dwRBitMask == o.format_.dwRBitMask && format_.dwGBitMask == o.format_.dwGBitMask &&
         format_.dwBBitMask == o.format_.dwBBitMask;
}

// Succeeds for one holder at a time: until Unlock, further locks, blits and GetDC on this surface
// return DDERR_SURFACEBUSY. A null `rect` means the whole surface.
HRESULT Surface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, void*) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("ddraw.Lock")) return DDERR_GENERIC;
  if (locked_) return DDERR_SURFACEBUSY;
  BeforeAccess(this);
  PixelAccess access(*this);
  if (!access) return DDERR_SURFACELOST;
  const Pixels& p = access.Get();
  const RECT r = rect ? *rect : p.bounds;
  if (Empty(r) || !Inside(r, p.bounds)) return DDERR_INVALIDRECT;
  *desc = DDSURFACEDESC2{};
  desc->dwFlags =
      DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
  // Width and height describe the whole view even for a partial lock; only lpSurface moves to the
  // rectangle's corner.
  desc->dwWidth = static_cast<DWORD>(p.view.width);
  desc->dwHeight = static_cast<DWORD>(p.view.height);
  desc->lPitch = static_cast<LONG>(p.view.pitch);
  desc->lpSurface = p.view.At(r.left - p.origin.x, r.top - p.origin.y);
  desc->ddpfPixelFormat = format_;
  desc->ddsCaps.dwCaps = caps_;
  access.KeepOpen();  // until Unlock
  locked_ = true;
  // Unlock ignores its own argument and reports this rectangle as changed.
  lockedRect_ = r;
  return DD_OK;
}

// GetDC sets locked_ as well, hence the dcOut_ test: that access has to end through ReleaseDC.
HRESULT Surface::Unlock(RECT*) {
  if (!locked_ || dcOut_) return DDERR_NOTLOCKED;
  locked_ = false;
  EndPixels(lockedRect_);
  return DD_OK;
}

// Opens both surfaces, then runs `copy` with destination and source pixels. `copy` returns the
// changed rectangle with its result; failing callbacks return an empty rectangle, so there is
// nothing to present.
template <class Copy>
HRESULT Surface::WithPixelsOf(Surface& src, Copy copy) {
  PixelAccess dest(*this);
  if (!dest) return DDERR_SURFACELOST;
  std::optional<PixelAccess> source;  // a surface copied onto itself is opened once
  if (&src != this) {
    source.emplace(src);
    if (!*source) return DDERR_SURFACELOST;
  }
  const auto [changed, hr] = copy(dest.Get(), source ? source->Get() : dest.Get());
  dest.Changed(changed);
  return hr;
}

// Fills or stretches. With a clipper, a destination reaching past the edge is trimmed; without one
// it is refused with DDERR_INVALIDRECT.
HRESULT Surface::Blt(RECT* destRect, IDirectDrawSurface7* srcInterface, RECT* srcRect, DWORD flags,
                     DDBLTFX* fx) {
  if (kvplatform::ShouldFail("ddraw.Blt")) return DDERR_GENERIC;
  auto* src = static_cast<Surface*>(srcInterface);
  if (locked_ || (src && src->locked_)) return DDERR_SURFACEBUSY;
  BeforeAccess(this, src);
  if (flags & DDBLT_COLORFILL) {
    if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
    PixelAccess access(*this);
    if (!access) return DDERR_SURFACELOST;
    const Pixels& p = access.Get();
    RECT r = destRect ? *destRect : p.bounds;
    if (clipper_) {
      r = Intersect(r, ClipArea(p));
    } else if (Empty(r) || !Inside(r, p.bounds)) {
      return DDERR_INVALIDRECT;
    }
    FillPixels(p.view, Offset(r, p.origin), fx->dwFillColor);
    access.Changed(r);
    return DD_OK;
  }
  // Only a colour fill can do without a source.
  if (!src) return DDERR_INVALIDPARAMS;
  if (!SameFormat(*src)) return DDERR_INVALIDPIXELFORMAT;
  return WithPixelsOf(*src, [&](const Pixels& dp, const Pixels& sp) -> std::pair<RECT, HRESULT> {
    const RECT s = srcRect ? *srcRect : sp.bounds;
    const RECT d = destRect ? *destRect : dp.bounds;
    if (Empty(s) || !Inside(s, sp.bounds) || Empty(d)) return {{}, DDERR_INVALIDRECT};
    // `d` sets the scale and `clip` limits what is written. A source 100 wide drawn to 200 stays
    // at double size even when only 50 columns are visible.
    RECT clip = d;
    if (clipper_) {
      clip = Intersect(d, ClipArea(dp));
    } else if (!Inside(d, dp.bounds)) {
      return {{}, DDERR_INVALIDRECT};
    }
    const SourceKey key = src->KeyFor();
    // Asking for keying on a source that has no key gives a plain copy, not an error.
    const bool keyed = (flags & DDBLT_KEYSRC) && src->hasKey_;
    StretchPixels(dp.view, Offset(d, dp.origin), Offset(clip, dp.origin), sp.view,
                  Offset(s, sp.origin), keyed ? &key : nullptr);
    return {clip, DD_OK};
  });
}

// Copies without scaling and ignores any clipper, so the destination must fit entirely.
HRESULT Surface::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* srcInterface, RECT* srcRect,
                         DWORD trans) {
  if (kvplatform::ShouldFail("ddraw.BltFast")) return DDERR_GENERIC;
  auto* src = static_cast<Surface*>(srcInterface);
  if (!src) return DDERR_INVALIDPARAMS;
  if (locked_ || src->locked_) return DDERR_SURFACEBUSY;
  BeforeAccess(this, src);
  if (!SameFormat(*src)) return DDERR_INVALIDPIXELFORMAT;
  return WithPixelsOf(*src, [&](const Pixels& dp, const Pixels& sp) -> std::pair<RECT, HRESULT> {
    const RECT s = srcRect ? *srcRect : sp.bounds;
    // The casts recover negative screen positions passed as DWORD: 0xFFFFFFF6 becomes -10.
    const RECT d{static_cast<LONG>(x), static_cast<LONG>(y),
                 static_cast<LONG>(x) + (s.right - s.left),
                 static_cast<LONG>(y) + (s.bottom - s.top)};
    if (Empty(s) || !Inside(s, sp.bounds) || !Inside(d, dp.bounds)) return {{}, DDERR_INVALIDRECT};
    const SourceKey key = src->KeyFor();
    const bool keyed = (trans & DDBLTFAST_SRCCOLORKEY) && src->hasKey_;
    CopyPixels(dp.view, d.left - dp.origin.x, d.top - dp.origin.y, sp.view, s.left - sp.origin.x,
               s.top - sp.origin.y, s.right - s.left, s.bottom - s.top, keyed ? &key : nullptr);
    return {d, DD_OK};
  });
}

// A null key removes the current one.
HRESULT Surface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (flags != DDCKEY_SRCBLT) return DDERR_INVALIDPARAMS;  // only source keys exist here
  if (!key) {
    hasKey_ = false;
    return DD_OK;
  }
  key_ = *key;
  hasKey_ = true;
  return DD_OK;
}

HRESULT Surface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (flags != DDCKEY_SRCBLT || !key) return DDERR_INVALIDPARAMS;
  if (!hasKey_) return DDERR_NOCOLORKEY;
  *key = key_;
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (kvplatform::ShouldFail("ddraw.GetDC")) return DDERR_GENERIC;
  // Tested before locked_, which is also set while a context is out and would hide this more
  // specific result.
  if (dcOut_) return DDERR_DCALREADYCREATED;
  if (locked_) return DDERR_SURFACEBUSY;
  BeforeAccess(this);
  PixelAccess access(*this);
  if (!access) return DDERR_SURFACELOST;
  // Kept so that BeginAccess can hand out the same pixels for each drawing operation without
  // reopening the surface.
  dcPixels_ = access.KeepOpen();  // until ReleaseDC
  locked_ = dcOut_ = true;
  dcChanged_ = {};
  *dc = this;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  // The handle is the surface itself seen as a TRasterTarget, so only the one GetDC gave out
  // matches.
  if (!dcOut_ || dc != static_cast<TRasterTarget*>(this)) return DDERR_NODC;
  locked_ = dcOut_ = false;
  // Drawing is presented once, here, as the bounding box of everything EndAccess collected.
  EndPixels(dcChanged_);
  return DD_OK;
}

// Throws after ReleaseDC, when the stored pixel pointer may no longer be valid.
RasterPixels Surface::BeginAccess() {
  if (!dcOut_) throw Exception("ddraw: the surface's device context was released");
  RasterPixels px;
  px.Bits = dcPixels_.view.bits;
  px.Pitch = dcPixels_.view.pitch;
  px.Width = dcPixels_.view.width;
  px.Height = dcPixels_.view.height;
  px.Layout = PixelLayout::Masks(static_cast<int>(format_.dwRGBBitCount), format_.dwRBitMask,
                                 format_.dwGBitMask, format_.dwBBitMask);
  return px;
}

void Surface::EndAccess(const RECT& changed) {
  // Canvas coordinates are the view's; the surface's own add the origin.
  dcChanged_ = Union(dcChanged_, Offset(changed, {-dcPixels_.origin.x, -dcPixels_.origin.y}));
}

HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
  // Taken before the old reference is released, so setting the same clipper again can't destroy
  // it.
  if (clipper) clipper->AddRef();
  SafeRelease(clipper_);
  clipper_ = clipper;
  return DD_OK;
}

// The caller receives its own reference; without a clipper the result is null and
// DDERR_INVALIDOBJECT.
HRESULT Surface::GetClipper(IDirectDrawClipper** clipper) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = clipper_;
  if (clipper_) clipper_->AddRef();
  return clipper_ ? DD_OK : DDERR_INVALIDOBJECT;
}

// Gives no pixel pointer, and a pitch only for memory surfaces. The primary's size and format are
// queried on each call.
HRESULT Surface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  *desc = DDSURFACEDESC2{};
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  if (primary_) {
    display::ClientPixels c;
    if (display::ClientFormat(owner_->Window(), c)) {
      desc->dwWidth = static_cast<DWORD>(c.width);
      desc->dwHeight = static_cast<DWORD>(c.height);
    }
    owner_->DisplayFormat(format_);
  } else {
    desc->dwFlags |= DDSD_PITCH;
    desc->dwWidth = static_cast<DWORD>(width_);
    desc->dwHeight = static_cast<DWORD>(height_);
    desc->lPitch = static_cast<LONG>(pitch_);
  }
  if (hasKey_) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = key_;
  }
  desc->ddpfPixelFormat = format_;
  desc->ddsCaps.dwCaps = caps_;
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  *format = format_;
  return DD_OK;
}

HRESULT Surface::AddAttachedSurface(IDirectDrawSurface7* attachedInterface) {
  if (!attachedInterface || attachedInterface == this) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("ddraw.AddAttachedSurface")) return DDERR_GENERIC;
  auto* s = static_cast<Surface*>(attachedInterface);
  // Only a depth buffer of exactly this size can be attached, and never to the primary.
  if (primary_ || !(s->caps_ & DDSCAPS_ZBUFFER) || s->width_ != width_ || s->height_ != height_)
    return DDERR_CANNOTATTACHSURFACE;
  for (Surface* a : attached_)
    if (a == s || (a->caps_ & DDSCAPS_ZBUFFER)) return DDERR_SURFACEALREADYATTACHED;
  s->AddRef();
  attached_.push_back(s);
  return DD_OK;
}

HRESULT Surface::DeleteAttachedSurface(DWORD, IDirectDrawSurface7* attachedInterface) {
  if (!attachedInterface) {
    // The list is emptied before any Release runs.
    for (Surface* a : std::exchange(attached_, {})) a->Release();
    return DD_OK;
  }
  const auto it =
      std::find(attached_.begin(), attached_.end(), static_cast<Surface*>(attachedInterface));
  if (it == attached_.end()) return DDERR_NOTFOUND;
  // Copied out first, because erase invalidates the iterator.
  Surface* a = *it;
  attached_.erase(it);
  a->Release();
  return DD_OK;
}

HRESULT Surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** attached) {
  if (!caps || !attached) return DDERR_INVALIDPARAMS;
  *attached = nullptr;
  for (Surface* a : attached_) {
    // All requested bits must be present and extra ones are allowed, so a request of 0 matches the
    // first attachment.
    if ((a->caps_ & caps->dwCaps) == caps->dwCaps) {
      a->AddRef();
      *attached = a;
      return DD_OK;
    }
  }
  return DDERR_NOTFOUND;
}

// Exposes the memory without locking or calling the access hook; `locked` lets the caller see
// whether someone holds it. The primary has no memory of its own to give.
bool Surface::Memory(SurfaceMemory& out) {
  if (primary_) return false;
  out.bits = memory_.data();
  out.pitch = pitch_;
  out.width = width_;
  out.height = height_;
  out.format = format_;
  out.caps = caps_;
  out.locked = locked_;
  return true;
}

// Surfaces live in the process's memory and are never lost.
HRESULT Surface::IsLost() { return DD_OK; }
HRESULT Surface::Restore() { return DD_OK; }

}  // namespace kvddraw::detail

namespace kvddraw {

// The cast requires a surface created by this implementation; null gives false.
bool GetSurfaceMemory(IDirectDrawSurface7* surface, SurfaceMemory& out) {
  return surface && static_cast<detail::Surface*>(surface)->Memory(out);
}

// Null switches the hook off.
void SetSurfaceAccessHook(SurfaceAccessHook hook) {
  detail::g_accessHook.store(hook, std::memory_order_release);
}

}  // namespace kvddraw
