// A DirectDraw object on a headless window, with helpers that make 3D targets, depth buffers
// and textures in a chosen pixel format, a device on them, and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "korvane/dx/d3d/d3d.h"
#include "platform/core/diagnostics.h"
#include "platform/core/failure.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "tests/d3d/headless_directdraw.h"

namespace d3dtest {

using namespace kvd3d;

// Target pixel formats by display depth: 15 (5-5-5), 16 (5-6-5), 24, 32.
inline DDPIXELFORMAT TargetFormat(int depth) {
  // The 15-bit format is stored in 16-bit pixels with the top bit unused, so depth and bit count
  // differ there. The default branch serves 24 and 32 with the same masks; in those the depth is
  // the bit count.
  DDPIXELFORMAT f;
  f.dwFlags = DDPF_RGB;
  switch (depth) {
    case 15:
      f.dwRGBBitCount = 16, f.dwRBitMask = 0x7C00, f.dwGBitMask = 0x3E0, f.dwBBitMask = 0x1F;
      break;
    case 16:
      f.dwRGBBitCount = 16, f.dwRBitMask = 0xF800, f.dwGBitMask = 0x7E0, f.dwBBitMask = 0x1F;
      break;
    default:
      f.dwRGBBitCount = static_cast<DWORD>(depth);
      f.dwRBitMask = 0xFF0000, f.dwGBitMask = 0xFF00, f.dwBBitMask = 0xFF;
      break;
  }
  return f;
}

inline DDPIXELFORMAT TexelFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT f;
  // An alpha mask of 0 means the texels carry no alpha, and the flag is left out to match.
  f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r, f.dwGBitMask = g, f.dwBBitMask = b, f.dwRGBAlphaBitMask = a;
  return f;
}

// Builds a vertex that is already in screen space. The arguments are ordered by how often a test
// sets them, so rhw and shine come last here but stand before the texture coordinates in the
// structure.
inline D3DTLVERTEX TL(float x, float y, float z = 0, D3DCOLOR c = 0xFFFFFFFF, float u = 0,
                      float v = 0, float rhw = 1, D3DCOLOR shine = 0) {
  return {x, y, z, rhw, c, shine, u, v};
}

class D3DTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OpenHeadlessDirectDraw(form_, &dd_, &d3d_), DD_OK); }
  // The process-wide switches go back first, so the next test does not inherit them. The device is
  // then released before the surfaces it draws on, the surfaces before the objects that made them,
  // and COM is closed after the last release.
  void TearDown() override {
    kvplatform::ClearFailures();
    ForceGeneralPath(false);
    kvplatform::OverrideDisabledImplementations(std::nullopt);
    SafeRelease(device_);
    for (auto* s : surfaces_) s->Release();
    surfaces_.clear();
    SafeRelease(d3d_);
    SafeRelease(dd_);
    form_.reset();
    CoUninitialize();
  }

  // A surface the fixture releases at the end.
  IDirectDrawSurface7* Surface(int w, int h, DWORD caps, const DDPIXELFORMAT& format) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddsCaps.dwCaps = caps;
    desc.ddpfPixelFormat = format;
    IDirectDrawSurface7* s = nullptr;
    // An EXPECT, because an ASSERT cannot leave a function that returns a value. On failure the
    // caller gets null, and null is not put on the release list.
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DD_OK);
    if (s) surfaces_.push_back(s);
    return s;
  }
  IDirectDrawSurface7* Target(int w, int h, int depth = 32) {
    return Surface(w, h, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY,
                   TargetFormat(depth));
  }
  IDirectDrawSurface7* Depth(int w, int h, int bits) {
    DDPIXELFORMAT f;
    f.dwFlags = DDPF_ZBUFFER;
    f.dwRGBBitCount = static_cast<DWORD>(bits);
    // In a depth format this field shares its storage with the depth mask. A 16-bit buffer uses
    // all its bits; for other sizes the mask covers the upper 24 of 32 bits.
    f.dwGBitMask = bits == 16 ? 0xFFFF : 0xFFFFFF00u;
    return Surface(w, h, DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, f);
  }
  // A texture whose texel (x, y) is argb(x, y), stored in `format`.
  IDirectDrawSurface7* Texture(int w, int h, const DDPIXELFORMAT& format,
                               const std::function<std::uint32_t(int, int)>& argb) {
    IDirectDrawSurface7* t = Surface(w, h, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, format);
    DDSURFACEDESC2 desc;
    EXPECT_EQ(t->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = argb(x, y);
        std::uint32_t v = Encode(format, c);
        // Rows are stepped by the pitch, which may be larger than the width times the texel size.
        // The copy takes the low bytes of v, which come first in memory on a little-endian
        // machine.
        std::memcpy(static_cast<std::uint8_t*>(desc.lpSurface) + desc.lPitch * y +
                        x * static_cast<int>(format.dwRGBBitCount / 8),
                    &v, format.dwRGBBitCount / 8);
      }
    }
    t->Unlock(nullptr);
    return t;
  }
  static std::uint32_t Encode(const DDPIXELFORMAT& f, std::uint32_t argb) {
    // Places an 8-bit value under a mask, which must be one unbroken run of at most 8 bits. For
    // 0xF800 the shift is 11 and the width 5, so 0xFF becomes 0x1F and then 0xF800.
    auto channel = [](std::uint32_t value8, DWORD mask) -> std::uint32_t {
      // A format without this channel has a zero mask, on which the search for the lowest set bit
      // would not end.
      if (!mask) return 0;
      int shift = 0, bits = 0;
      while (!((mask >> shift) & 1)) ++shift;
      while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
      return (value8 >> (8 - bits)) << shift;
    };
    return channel((argb >> 16) & 0xFF, f.dwRBitMask) | channel((argb >> 8) & 0xFF, f.dwGBitMask) |
           channel(argb & 0xFF, f.dwBBitMask) | channel(argb >> 24, f.dwRGBAlphaBitMask);
  }

  // A device on a fresh w × h target of `depth` bits, with a depth buffer of zbits (0: none)
  // attached before the device is made.
  IDirect3DDevice7* Device(int w, int h, int depth = 32, int zbits = 0) {
    // The new target replaces the old one in target_, but the old surface stays on the release
    // list until TearDown.
    target_ = Target(w, h, depth);
    if (zbits) {
      EXPECT_EQ(target_->AddAttachedSurface(Depth(w, h, zbits)), DD_OK);
    }
    // A test may ask for a device more than once; the earlier one is released before its pointer
    // is overwritten.
    SafeRelease(device_);
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, target_, &device_), D3D_OK);
    return device_;
  }

  // The pixel at (x, y) of the target as 0xRRGGBB, each channel widened to 8 bits.
  std::uint32_t Pixel(int x, int y, IDirectDrawSurface7* s = nullptr) {
    s = s ? s : target_;
    DDSURFACEDESC2 desc;
    EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // This refers to the local description and not to the locked memory, so the masks can still be
    // read after Unlock.
    const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
    const int bytes = static_cast<int>(f.dwRGBBitCount / 8);
    const auto* p = static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * bytes;
    std::uint32_t v = 0;
    // Gathers the bytes with the lowest first and reads no more than the pixel has, so the last
    // pixel of a 24-bit surface is not overrun.
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    s->Unlock(nullptr);
    // Works on colour surfaces: the red, green and blue masks must each have a bit set, or the
    // search below would not end.
    auto widen = [&](DWORD mask) -> std::uint32_t {
      int shift = 0, bits = 0;
      while (!((mask >> shift) & 1)) ++shift;
      while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
      std::uint32_t c = (v & mask) >> shift;
      c <<= 8 - bits;
      // Fills the low bits with a copy of the high ones, so full intensity comes back as 255. For
      // 5 bits, 0x1F becomes 0xF8 | 0x07 = 0xFF and 0x10 becomes 0x80 | 0x04 = 0x84.
      return c | (c >> bits);
    };
    return widen(f.dwRBitMask) << 16 | widen(f.dwGBitMask) << 8 | widen(f.dwBBitMask);
  }
  // The result runs row by row, so pixel (x, y) is at y * w + x. The surface is locked again for
  // each pixel, which is slow but fine for small targets.
  std::vector<std::uint32_t> Pixels(int w, int h) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(Pixel(x, y));
    return out;
  }

  void Draw(const std::vector<D3DTLVERTEX>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
    // Needs a device from Device first. A scene that does not open ends the helper at once, while
    // a failed draw is just recorded, so that EndScene still closes the scene.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(
        device_->DrawPrimitive(type, D3DFVF_TLVERTEX, v.data(), static_cast<DWORD>(v.size()), 0),
        D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }

  std::unique_ptr<TForm> form_;
  IDirectDraw7* dd_ = nullptr;
  IDirect3D7* d3d_ = nullptr;
  IDirect3DDevice7* device_ = nullptr;
  // Borrowed: the reference belongs to surfaces_, and TearDown releases it through that list.
  IDirectDrawSurface7* target_ = nullptr;
  std::vector<IDirectDrawSurface7*> surfaces_;
};

}  // namespace d3dtest
