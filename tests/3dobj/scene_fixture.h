// A headless 640 × 480 form with an initialised 3D renderer, model files written on the fly, and
// pixel read-back from the back surface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/3d/kv3dobj.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/diagnostics.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "tests/3dobj/model_bytes.h"

namespace scenetest {

using namespace Korvane3DSystem;

// Puts a renderer on a form under the headless video backend and lets tests draw frames and read
// the result. A test adds bitmaps with AddBitmap and model files with WriteModel, draws inside
// Frame, then reads colours with Back and device states with State. The renderer is created with
// the form as its owner, so d3d_ is a plain pointer that is not valid once TearDown has reset
// form_. Triangle builds the one-triangle record that WriteModel turns into a file.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend and the display depth are chosen before the form and the renderer are created.
    // Back depends on the 32 bits, as it steps four bytes per pixel.
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    setenv("KORVANE_DISPLAY_BPP", "32", 1);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(640);
    form_->SetClientHeight(480);
    form_->Show();
    d3d_ = NewComponent<TKorvane3D>(form_.get());
    d3d_->Init(nullptr);
    dir_ = std::filesystem::temp_directory_path() /
           ("kv3dscene-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    kvplatform::ClearFailures();
    // Withdraws any override a test made, so the next test starts with the default choice of
    // implementation.
    kvplatform::OverrideDisabledImplementations(std::nullopt);
    form_.reset();
    unsetenv("KORVANE_DISPLAY_BPP");
    std::filesystem::remove_all(dir_);
  }

  kvd3d::IDirect3DDevice7* Device() { return d3d_->Device(); }

  // Goes straight to the device, so it needs an initialised renderer. Ambient and specular are
  // greys with alpha 1; only the diffuse colour carries `a`.
  void SetMaterial(float r, float g, float b, float a, float ambient, float specular, float power) {
    kvd3d::D3DMATERIAL7 m;
    m.dcvDiffuse = {r, g, b, a};
    m.dcvAmbient = {ambient, ambient, ambient, 1};
    m.dcvSpecular = {specular, specular, specular, 1};
    m.dvPower = power;
    Device()->SetMaterial(&m);
  }

  // A model file of `records` written under the test's folder; returns its path.
  std::string WriteModel(const std::string& name, const std::vector<modeltest::Record>& records) {
    const std::string path = (dir_ / name).string();
    const auto bytes = modeltest::Chain(records);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  void AddBitmap(const std::string& name, std::uint32_t rgb) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        // A 24-bit row holds blue, green, red, so 0xFF0000 is stored as 0, 0, 255.
        p[0] = rgb & 0xFF;
        p[1] = (rgb >> 8) & 0xFF;
        p[2] = (rgb >> 16) & 0xFF;
      }
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    // Kept in a member, so the resource outlives the form, which TearDown destroys first.
    resources_.push_back(std::make_unique<kvplatform::OwnedResource>(
        std::string(kvplatform::kResourceBitmap), name, stream.Bytes()));
  }

  // The back surface's pixel at (x, y) as 0xRRGGBB.
  std::uint32_t Back(int x, int y) {
    kvddraw::DDSURFACEDESC2 desc;
    EXPECT_EQ(d3d_->BackSurface()->Lock(nullptr, &desc, kvddraw::DDLOCK_WAIT, nullptr),
              kvddraw::DD_OK);
    // lPitch is the length of a row in bytes and may exceed 4 · width, so rows must not be located
    // by width.
    const auto* p = static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * 4;
    // Read before Unlock, after which the surface memory may no longer be used. The fourth byte is
    // left out, so the result fits in 24 bits.
    const std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
    d3d_->BackSurface()->Unlock(nullptr);
    return v;
  }

  // Runs `draw` inside a scene on a back surface cleared to black.
  void Frame(const std::function<void()>& draw) {
    // Depth is cleared to 1, the farthest value.
    Device()->Clear(0, nullptr, kvd3d::D3DCLEAR_TARGET | kvd3d::D3DCLEAR_ZBUFFER, 0, 1, 0);
    Device()->BeginScene();
    // A failed ASSERT inside `draw` returns from the lambda only, so EndScene still runs and the
    // test continues after Frame.
    draw();
    Device()->EndScene();
  }

  DWORD State(kvd3d::D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    Device()->GetRenderState(s, &v);
    return v;
  }

  std::unique_ptr<TForm> form_;
  TKorvane3D* d3d_ = nullptr;
  std::filesystem::path dir_;
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources_;
};

// A record with one triangle around the model origin, facing the camera, and an identity
// transform; `blend` its TAlphaBlendEffect.
inline modeltest::Record Triangle(const char* name, std::uint8_t blend, float dx = 0, float dy = 0,
                                  float dz = 0) {
  modeltest::Record r;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.attributes[modeltest::kAlphaBlendAt] = blend;
  // The translation sits in the last row, elements 12 to 14; with the default arguments this is
  // the identity.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, dz, 1};
  std::memcpy(r.attributes + modeltest::kMatrixAt, identity, sizeof identity);
  for (int c = 0; c < 4; ++c) {
    modeltest::PokeFloat(r.attributes, modeltest::kMaterialAt + 4 * c, 1);  // diffuse white, a 1
    modeltest::PokeFloat(r.attributes, modeltest::kMaterialAt + 16 + 4 * c, 1);  // ambient
  }
  // Must follow the loop, which sets this float to 1: offset 12 is the fourth float of the diffuse
  // colour.
  modeltest::PokeFloat(r.attributes, modeltest::kMaterialAt + 12, 0.5f);  // diffuse alpha
  // Clockwise on the screen (the front under counter-clockwise culling).
  r.vertices = {{-0.1f, -0.1f, 0, 0, 0, -1, 0, 1},
                {0, 0.1f, 0, 0, 0, -1, 0.5f, 0},
                {0.1f, -0.1f, 0, 0, 0, -1, 1, 1}};
  r.indices = {0, 1, 2};
  return r;
}

}  // namespace scenetest
