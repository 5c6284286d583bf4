// A headless form with a renderer on it, sprite bitmaps made as program resources, and pixel
// read-back from surfaces and from the window.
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
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/capture.h"
#include "platform/ui/display.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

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

class DrawTest : public ::testing::Test {
 protected:
  // Display depth of the window: 15, 16, 24 or 32.
  explicit DrawTest(int bpp = 32) : bpp_(bpp) {}

  void SetUp() override {
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    setenv("KORVANE_DISPLAY_BPP", std::to_string(bpp_).c_str(), 1);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(320);
    form_->SetClientHeight(240);
    form_->Show();
    draw_ = NewComponent<TTestDraw>(form_.get());
    draw_->SetWidth(320);
    draw_->SetHeight(240);
  }
  void TearDown() override {
    kvplatform::ClearFailures();
    form_.reset();  // destroys the renderer it owns
    unsetenv("KORVANE_DISPLAY_BPP");
  }

  // Registers a bitmap resource `name` (kept for the test's lifetime).
  void AddBitmap(const std::string& name, int w, int h,
                 const PictureFunction& rgb = Gradient) {
    resources_.push_back(PictureResource(name, w, h, rgb));
  }

  // The raw pixel value at (x, y) of a surface.
  std::uint32_t PixelOf(kvddraw::IDirectDrawSurface7* s, int x, int y) {
    kvddraw::DDSURFACEDESC2 desc;
    EXPECT_EQ(s->Lock(nullptr, &desc, kvddraw::DDLOCK_WAIT, nullptr), kvddraw::DD_OK);
    const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    const auto* p = static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * bytes;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    s->Unlock(nullptr);
    return v;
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

  int bpp_;
  std::unique_ptr<TForm> form_;
  TTestDraw* draw_ = nullptr;
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources_;
};

// The full text of a library error.
template <class E>
std::string Text(const char* detail, const std::string& name = "") {
  return std::string(E::Prefix) + detail + name;
}

}  // namespace drawtest
