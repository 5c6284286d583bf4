// A headless form with a 3D renderer on it, texture bitmaps made as program resources, and
// pixel read-back from surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/picture_resource.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/ui/display.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

namespace test3d {

using namespace Korvane3DSystem;

// A renderer whose protected parts a test may reach.
class TTest3D : public TKorvane3D {
 public:
  using TKorvane3D::TKorvane3D;
  TKorvane3DTriangleVector& MutableBucket(int k) { return FBuckets.at(k); }
};

inline std::uint32_t White(int, int) { return 0xFFFFFF; }

// Opaque, fully lit: ARGB white.
inline constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

class ThreeDTest : public ::testing::Test {
 protected:
  // Display depth of the window: 15, 16, 24 or 32.
  explicit ThreeDTest(int bpp = 32) : bpp_(bpp) {}

  void SetUp() override {
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    setenv("KORVANE_DISPLAY_BPP", std::to_string(bpp_).c_str(), 1);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(640);
    form_->SetClientHeight(480);
    form_->Show();
    d3d_ = NewComponent<TTest3D>(form_.get());
  }
  void TearDown() override {
    kvplatform::ClearFailures();
    kvd3d::SetTextureLimits(kvd3d::TextureLimits{});
    form_.reset();  // destroys the renderer it owns
    unsetenv("KORVANE_DISPLAY_BPP");
  }

  // Registers a bitmap resource `name` (kept for the test's lifetime).
  void AddBitmap(const std::string& name, int w, int h,
                 const std::function<std::uint32_t(int, int)>& rgb = White) {
    resources_.push_back(KorvaneDrawSystem::PictureResource(name, w, h, rgb));
  }

  // The raw pixel value at (x, y) of a surface.
  static std::uint32_t PixelOf(kvddraw::IDirectDrawSurface7* s, int x, int y) {
    kvddraw::DDSURFACEDESC2 desc;
    EXPECT_EQ(s->Lock(nullptr, &desc, kvddraw::DDLOCK_WAIT, nullptr), kvddraw::DD_OK);
    const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    const auto* p = static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * bytes;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    s->Unlock(nullptr);
    return v;
  }
  // The back surface's pixel at (x, y) as 0xRRGGBB (32-bit display).
  std::uint32_t Back(int x, int y) { return PixelOf(d3d_->BackSurface(), x, y) & 0xFFFFFF; }

  static kvddraw::DDSURFACEDESC2 DescOf(kvddraw::IDirectDrawSurface7* s) {
    kvddraw::DDSURFACEDESC2 desc;
    EXPECT_EQ(s->GetSurfaceDesc(&desc), kvddraw::DD_OK);
    return desc;
  }

  // Runs `draw` inside a scene on a back surface cleared to black.
  void Frame(const std::function<void()>& draw) {
    kvd3d::IDirect3DDevice7* device = d3d_->Device();
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, kvd3d::D3DCLEAR_TARGET | kvd3d::D3DCLEAR_ZBUFFER, 0, 1, 0);
    device->BeginScene();
    draw();
    device->EndScene();
  }

  int bpp_;
  std::unique_ptr<TForm> form_;
  TTest3D* d3d_ = nullptr;
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources_;
};

// The full text of a library error.
template <class E>
std::string Text(const char* detail, const std::string& name = "") {
  return std::string(E::Prefix) + detail + name;
}

// Runs `f` and returns the message of the E it raises ("" when it raises nothing).
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "";
}

}  // namespace test3d
