// The fixture of the component tests that draw: a headless form of a given client size and
// display depth, bitmaps made as program resources for the test's lifetime, raw pixel read-back
// from surfaces, and the full text of a library error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/draw/picture_resource.h"
#include "korvane/dx/draw/ddraw.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

namespace kvtest {

class HeadlessFormTest : public ::testing::Test {
 protected:
  // bpp: display depth of the window, 15, 16, 24 or 32; picture: what AddBitmap paints when it
  // is given nothing.
  HeadlessFormTest(int width, int height, int bpp, KorvaneDrawSystem::PictureFunction picture)
      : bpp_(bpp), width_(width), height_(height), picture_(std::move(picture)) {}

  void SetUp() override {
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    setenv("KORVANE_DISPLAY_BPP", std::to_string(bpp_).c_str(), 1);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(width_);
    form_->SetClientHeight(height_);
    form_->Show();
  }
  void TearDown() override {
    kvplatform::ClearFailures();
    form_.reset();  // destroys the components it owns
    unsetenv("KORVANE_DISPLAY_BPP");
  }

  // Registers a bitmap resource `name`, kept for the test's lifetime.
  void AddBitmap(const std::string& name, int w, int h,
                 const KorvaneDrawSystem::PictureFunction& rgb) {
    resources_.push_back(KorvaneDrawSystem::PictureResource(name, w, h, rgb));
  }
  void AddBitmap(const std::string& name, int w, int h) { AddBitmap(name, w, h, picture_); }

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

  int bpp_;
  std::unique_ptr<TForm> form_;
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources_;

 private:
  int width_, height_;
  KorvaneDrawSystem::PictureFunction picture_;
};

// The full text of a library error.
template <class E>
std::string Text(const char* detail, const std::string& name = "") {
  return std::string(E::Prefix) + detail + name;
}

}  // namespace kvtest
