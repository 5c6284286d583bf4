// A headless form with a 2D renderer on it (gradient sprite bitmaps unless told), surface
// filling and read-back from the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/base/kverrors.h"
#include "korvane/draw/kvdraw.h"
#include "korvane/draw/picture_resource.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/capture.h"
#include "platform/ui/display.h"
#include "tests/form_fixture.h"

namespace drawtest {

using namespace KorvaneDrawSystem;

// A renderer whose random table a test may set.
class TTestDraw : public TKorvaneDraw {
 public:
  using TKorvaneDraw::TKorvaneDraw;
  void SetRandom(int index, std::int32_t value) { FRandomTable.at(index) = value; }
  void FillRandom(std::int32_t value) { FRandomTable.fill(value); }
};

// A picture in which every pixel differs and none is black: 0xRRGGBB = (x+1, y+1, 0x40).
inline std::uint32_t Gradient(int x, int y) {
  return (std::uint32_t(x + 1) << 16) | (std::uint32_t(y + 1) << 8) | 0x40;
}

class DrawTest : public kvtest::HeadlessFormTest {
 protected:
  // Display depth of the window: 15, 16, 24 or 32.
  explicit DrawTest(int bpp = 32) : HeadlessFormTest(320, 240, bpp, Gradient) {}

  void SetUp() override {
    HeadlessFormTest::SetUp();
    draw_ = NewComponent<TTestDraw>(form_.get());
    draw_->SetWidth(320);
    draw_->SetHeight(240);
  }

  std::uint32_t Back(int x, int y) { return PixelOf(draw_->BackSurface(), x, y); }
  std::uint32_t Temp(int x, int y) { return PixelOf(draw_->TempSurface(), x, y); }

  // Writes raw pixel values into a surface.
  void FillSurface(kvddraw::IDirectDrawSurface7* s,
                   const std::function<std::uint32_t(int, int)>& value) {
    kvddraw::DDSURFACEDESC2 desc;
    ASSERT_EQ(s->Lock(nullptr, &desc, kvddraw::DDLOCK_WAIT, nullptr), kvddraw::DD_OK);
    const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    for (DWORD y = 0; y < desc.dwHeight; ++y)
      for (DWORD x = 0; x < desc.dwWidth; ++x) {
        auto* p = static_cast<std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * bytes;
        const std::uint32_t v = value(static_cast<int>(x), static_cast<int>(y));
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    s->Unlock(nullptr);
  }

  // What the window shows at client (x, y), as 0xRRGGBB.
  std::uint32_t Shown(int x, int y) {
    const kvplatform::ui::RgbImage image = kvplatform::ui::CaptureWindow(form_->Handle());
    const int top = form_->MenuBarHeight();
    return image.At(x, y + (kvplatform::display::IsFullScreen(form_->Handle()) ? 0 : top));
  }

  TTestDraw* draw_ = nullptr;
};

using kvtest::Text;

}  // namespace drawtest
