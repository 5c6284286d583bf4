// A headless form with a 3D renderer on it (white texture bitmaps unless told), and what the
// 3D tests read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "korvane/3d/kv3d.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/ui/display.h"
#include "tests/form_fixture.h"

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

class ThreeDTest : public kvtest::HeadlessFormTest {
 protected:
  // Display depth of the window: 15, 16, 24 or 32.
  explicit ThreeDTest(int bpp = 32) : HeadlessFormTest(640, 480, bpp, White) {}

  void SetUp() override {
    HeadlessFormTest::SetUp();
    d3d_ = NewComponent<TTest3D>(form_.get());
  }
  void TearDown() override {
    kvd3d::SetTextureLimits(kvd3d::TextureLimits{});
    HeadlessFormTest::TearDown();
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

  TTest3D* d3d_ = nullptr;
};

using kvtest::Text;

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
