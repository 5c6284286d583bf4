// The objects behind the DirectDraw interfaces: the display object, its surfaces and clippers.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "korvane/dx/com/object.h"
#include "korvane/dx/draw/blit.h"
#include "korvane/dx/draw/ddraw.h"
#include "platform/graphics/raster.h"

namespace kvddraw::detail {

// Every DirectDraw object: queries may be refused through "ddraw.QueryInterface"; a missing
// out-pointer is DDERR_INVALIDPARAMS.
inline constexpr kvcom::ComRules kComRules{"ddraw.QueryInterface", DDERR_INVALIDPARAMS};
template <class I>
using ComObject = kvcom::ComObject<kComRules, I>;

class Clipper final : public ComObject<IDirectDrawClipper> {
 public:
  HRESULT SetHWnd(DWORD flags, HWND window) override;
  HRESULT GetHWnd(HWND* window) override;
  HWND Window() const { return window_; }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IDirectDrawClipper ? static_cast<IDirectDrawClipper*>(this) : nullptr;
  }

 private:
  HWND window_ = nullptr;
};

class Surface;

class DirectDraw final : public ComObject<IDirectDraw7> {
 public:
  HRESULT Initialize(GUID* driver) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                         DWORD flags) override;
  HRESULT RestoreDisplayMode() override;
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                        IUnknown* outer) override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
  HWND Window() const { return window_; }
  bool Exclusive() const { return exclusive_; }
  // The display's pixel format now (the window's client layout).
  bool DisplayFormat(DDPIXELFORMAT& format) const;
  void PrimaryReleased() { primary_ = nullptr; }

 protected:
  // IDirectDraw7, and the interfaces that other layers add (RegisterExtension).
  void* FindInterface(REFIID iid) override;

 private:
  ~DirectDraw() override;

  // The extensions made so far, each once, living as long as this object.
  std::vector<std::pair<GUID, std::unique_ptr<DirectDrawExtension>>> extensions_;

  bool initialized_ = false;
  bool cooperative_ = false;
  bool exclusive_ = false;
  bool modeSet_ = false;
  HWND window_ = nullptr;
  Surface* primary_ = nullptr;  // not owning: at most one primary at a time
};

// A surface: memory of its own (off-screen) or the window's client pixels (primary). Its own
// device context is the raster target a canvas draws on between GetDC and ReleaseDC.
class Surface final : public ComObject<IDirectDrawSurface7>, private TRasterTarget {
 public:
  // An off-screen surface of its own memory.
  Surface(DirectDraw* owner, int width, int height, const DDPIXELFORMAT& format, DWORD caps);
  // The primary surface of `owner`'s window.
  explicit Surface(DirectDraw* owner);

  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) override;
  HRESULT Unlock(RECT* rect) override;
  HRESULT Blt(RECT* destRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags,
              DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD trans) override;
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT GetClipper(IDirectDrawClipper** clipper) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT IsLost() override;
  HRESULT Restore() override;
  HRESULT AddAttachedSurface(IDirectDrawSurface7* attached) override;
  HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* attached) override;
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** attached) override;

  // The memory of an off-screen surface (GetSurfaceMemory).
  bool Memory(SurfaceMemory& out);

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IDirectDrawSurface7 ? static_cast<IDirectDrawSurface7*>(this) : nullptr;
  }

 private:
  ~Surface() override;

  // The pixels for one operation. origin is the surface position of view's pixel (0, 0);
  // bounds the surface positions that exist.
  struct Pixels {
    PixelView view;
    POINT origin;
    RECT bounds;
  };
  bool BeginPixels(Pixels& out);
  // Ends an operation; `changed` (surface coordinates) reaches the screen for the primary.
  void EndPixels(const RECT& changed);
  // One operation's hold on the pixels, begun on construction and ended with the rectangle
  // given to Changed when the scope ends, unless KeepOpen hands the hold to a later call
  // (Unlock, ReleaseDC).
  class PixelAccess {
   public:
    explicit PixelAccess(Surface& surface) : surface_(surface), open_(surface.BeginPixels(p_)) {}
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;
    ~PixelAccess() {
      if (open_) surface_.EndPixels(changed_);
    }
    explicit operator bool() const { return open_; }
    const Pixels& Get() const { return p_; }
    void Changed(const RECT& r) { changed_ = r; }
    const Pixels& KeepOpen() {
      open_ = false;
      return p_;
    }

   private:
    Surface& surface_;
    Pixels p_{};
    bool open_;
    RECT changed_{};
  };
  // Runs copy(dest pixels, source pixels) with both surfaces open (a surface copied onto itself
  // is opened once); copy answers the rectangle it changed and the result.
  template <class Copy>
  HRESULT WithPixelsOf(Surface& src, Copy copy);
  // The rectangle writes may reach: the clipper's window, else the whole surface.
  RECT ClipArea(const Pixels& p) const;
  SourceKey KeyFor() const;
  bool SameFormat(const Surface& other) const;
  int BytesPerPixel() const { return static_cast<int>(format_.dwRGBBitCount / 8); }

  RasterPixels BeginAccess() override;
  void EndAccess(const RECT& changed) override;

  DirectDraw* owner_;  // holds a reference
  bool primary_;
  int width_ = 0, height_ = 0;
  std::ptrdiff_t pitch_ = 0;
  DDPIXELFORMAT format_;
  DWORD caps_ = 0;
  std::vector<std::uint8_t> memory_;
  bool hasKey_ = false;
  DDCOLORKEY key_;
  IDirectDrawClipper* clipper_ = nullptr;   // holds a reference
  std::vector<Surface*> attached_;          // each holds a reference
  std::vector<std::uint8_t> hiddenPixels_;  // the primary's pixels while its window is hidden
  bool clientLocked_ = false;               // the primary holds the window's client pixels
  bool locked_ = false;                     // by Lock or GetDC
  bool dcOut_ = false;
  RECT lockedRect_{};
  Pixels dcPixels_{};
  RECT dcChanged_{};
};

}  // namespace kvddraw::detail
