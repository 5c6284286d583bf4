// kv3ddemo: a window with a lit, textured, spinning globe drawn by the 3D device, orbiting
// glows placed in the scene (DrawTransformed, additive), translucent panels in screen units
// (DrawTexture with alpha, darkening and multiplying blends), a turning star (RotDrawTexture)
// and the frame rate written over it. The display depth follows KORVANE_DISPLAY_BPP.
//
//   kv3ddemo [--frames N] [--screenshot FILE.png]
//
// With --screenshot the window's pixels are read back after N frames (default 90) and saved as a
// PNG, then the program ends. Without it the demo runs until the window is closed or Escape.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/draw/picture_resource.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/common/window.h"

using namespace Korvane3DSystem;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr float kPi = std::numbers::pi_v<float>;

std::uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Seas, land in bands of latitude and a grid of meridians: never black, so nothing is clear.
std::uint32_t Globe(int x, int y) {
  const double u = x / 128.0, v = y / 64.0;
  const double land = std::sin(u * 2 * kPi * 3 + std::sin(v * 9) * 2) * std::cos(v * kPi * 4);
  if (x % 16 == 0 || y % 16 == 0) return Rgb(230, 230, 200);
  if (land > 0.25) return Rgb(60 + 120 * land, 150, 50);
  return Rgb(20, 60 + 60 * v, 170 + 60 * (1 - v));
}

// A soft round glow; black outside the disc is transparent.
std::uint32_t Glow(int x, int y) {
  const double dx = x - 31.5, dy = y - 31.5, d = std::sqrt(dx * dx + dy * dy) / 32;
  if (d >= 1) return 0;
  const double k = (1 - d) * (1 - d);
  return Rgb(255 * k + 30, 200 * k + 20, 90 * k + 10);
}

// Two cells of stripes, one the other's colours.
std::uint32_t Panel(int x, int y) {
  const bool stripe = (x / 8 + y / 8) % 2 != 0;
  return stripe != (x >= 64) ? Rgb(250, 200, 40) : Rgb(200, 40, 90);
}

// A five-pointed star; black around it is transparent.
std::uint32_t Star(int x, int y) {
  const double dx = x - 31.5, dy = y - 31.5;
  const double r = std::sqrt(dx * dx + dy * dy) / 32, a = std::atan2(dy, dx);
  const double edge = 0.55 + 0.4 * std::cos(5 * a);
  return r < edge ? Rgb(255, 240 - 120 * r, 120) : 0;
}

// A sphere of radius r as a triangle list, outward normals, wound for the default culling.
void MakeSphere(float r, int slices, int stacks, std::vector<TKorvane3DVertex>& vertices,
                std::vector<std::uint16_t>& indices) {
  for (int j = 0; j <= stacks; ++j) {
    const float v = static_cast<float>(j) / stacks, phi = v * kPi;
    for (int i = 0; i <= slices; ++i) {
      const float u = static_cast<float>(i) / slices, theta = u * 2 * kPi;
      const float nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi);
      const float nz = std::sin(phi) * std::sin(theta);
      vertices.push_back({r * nx, r * ny, r * nz, nx, ny, nz, u, v});
    }
  }
  const int row = slices + 1;
  for (int j = 0; j < stacks; ++j)
    for (int i = 0; i < slices; ++i) {
      const auto a = static_cast<std::uint16_t>(j * row + i), b = static_cast<std::uint16_t>(a + 1);
      const auto c = static_cast<std::uint16_t>(a + row), d = static_cast<std::uint16_t>(c + 1);
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
}

TKorvane3DMatrix Rotation(float yaw, float tilt) {
  TKorvane3DMatrix y = TKorvane3DMatrix::Identity(), x = TKorvane3DMatrix::Identity();
  y(1, 1) = std::cos(yaw);
  y(1, 3) = -std::sin(yaw);
  y(3, 1) = std::sin(yaw);
  y(3, 3) = std::cos(yaw);
  x(2, 2) = std::cos(tilt);
  x(2, 3) = std::sin(tilt);
  x(3, 2) = -std::sin(tilt);
  x(3, 3) = std::cos(tilt);
  return Multiply(y, x);
}

struct Options {
  kvtools::WindowOptions window{90};
};

std::optional<int> Parse(int argc, char** argv, Options& o) {
  kvtools::CommandLine cli(
      "",
      "A lit, textured, spinning globe among translucent quads, drawn by TKorvane3D.\n"
      "The window's depth follows KORVANE_DISPLAY_BPP.");
  kvtools::AddWindowOptions(cli, o.window, true);
  std::vector<std::string> operands;
  return cli.Parse(argc, argv, operands, 0, 0);
}

class Scene {
 public:
  explicit Scene(TKorvane3D& d3d) : d3d_(d3d) { MakeSphere(1.7f, 32, 20, vertices_, indices_); }

  void Frame(int frame, double fps) {
    const float t = static_cast<float>(frame) / 60;
    kvd3d::IDirect3DDevice7* device = d3d_.Device();
    const auto clear = static_cast<std::uint32_t>(d3d_.ClearColor());
    device->Clear(0, nullptr, kvd3d::D3DCLEAR_TARGET | kvd3d::D3DCLEAR_ZBUFFER,
                  ((clear & 0xFF) << 16) | (clear & 0xFF00) | ((clear >> 16) & 0xFF), 1, 0);
    device->BeginScene();

    // The globe, drawn and lit by the device with depth testing on.
    kvd3d::D3DMATERIAL7 material;
    material.dcvDiffuse = {1, 1, 1, 1};
    material.dcvAmbient = {1, 1, 1, 1};
    material.dcvSpecular = {0.8f, 0.8f, 0.8f, 1};
    material.dvPower = 24;
    device->SetMaterial(&material);
    d3d_.SetWorldMatrix(Rotation(t * 0.9f, 0.35f));
    d3d_.SetTexture("globe", 0);
    d3d_.SetAlphaBlend(abNone);  // SpriteRender leaves the last frame's blend effect behind
    device->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, 1);
    device->DrawIndexedPrimitive(kvd3d::D3DPT_TRIANGLELIST, kVertexFvf, vertices_.data(),
                                 static_cast<DWORD>(vertices_.size()), indices_.data(),
                                 static_cast<DWORD>(indices_.size()), 0);
    device->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, 0);

    // Glows orbiting in the scene, added to what is behind them.
    d3d_.SetTexture("glow", 0);
    for (int i = 0; i < 6; ++i) {
      const float a = t * 1.3f + static_cast<float>(i) * kPi / 3;
      d3d_.DrawTransformed({2.6f * std::cos(a), 0.6f * std::sin(a * 2), 2.6f * std::sin(a)}, 0.4f,
                           0.4f, 0xFFFFFFFF, 0, abAdd);
    }
    // Panels in screen units: a translucent banner, a darkened strip, a tinted corner.
    d3d_.SetTexture("panel", 0);
    d3d_.DrawTexture(0, -0.6f, 1.6f, 0.2f, 0xA0FFFFFF, frame / 30 % 2, abAlpha);
    d3d_.SetTexture("", 0);
    d3d_.DrawTexture(0, 0.66f, 2, 0.12f, 0xFF606060, 0, abSub);
    d3d_.DrawTexture(-0.8f, 0.55f, 0.4f, 0.4f, 0xFF80C0FF, 0, abMul);
    // A star turning in the top-right corner.
    d3d_.SetTexture("star", 0);
    d3d_.RotDrawTexture(0.8f, 0.5f, 0.3f, 0.3f, t * 2, 0xFFFFFFFF, 0, abAdd);
    d3d_.SetTexture("", 0);
    d3d_.SpriteRender();
    device->EndScene();

    char text[96];
    if (fps > 0)
      std::snprintf(text, sizeof text, "TKorvane3D  %d-bit  %.0f fps", d3d_.PixelSize() * 8, fps);
    else std::snprintf(text, sizeof text, "TKorvane3D  %d-bit", d3d_.PixelSize() * 8);
    d3d_.TextOutA(12, 6, text);
    d3d_.Update();
  }

 private:
  TKorvane3D& d3d_;
  std::vector<TKorvane3DVertex> vertices_;
  std::vector<std::uint16_t> indices_;
};

int Run(const Options& options) {
  Application->Initialize();
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources;
  resources.push_back(KorvaneDrawSystem::PictureResource("globe", 128, 64, Globe));
  resources.push_back(KorvaneDrawSystem::PictureResource("glow", 64, 64, Glow));
  resources.push_back(KorvaneDrawSystem::PictureResource("panel", 128, 64, Panel));
  resources.push_back(KorvaneDrawSystem::PictureResource("star", 64, 64, Star));

  bool quit = false;
  TForm* form = kvtools::CreateMainForm("kv3ddemo", quit);

  auto* d3d = NewComponent<TKorvane3D>(form);
  d3d->SetWidth(kWidth);
  d3d->SetHeight(kHeight);
  d3d->SetClearColor(RGB(16, 24, 48));
  d3d->Init(nullptr);
  d3d->Font()->SetName("Liberation Sans");
  d3d->Font()->SetSize(11);
  d3d->Font()->SetColor(clWhite);
  d3d->CreateTexture("globe", "globe", 0, 0);
  d3d->CreateTexture("glow", "glow", 0, 0);
  d3d->CreateTexture("panel", "panel", 64, 64);
  d3d->CreateTexture("star", "star", 0, 0);

  Scene scene(*d3d);
  double fps = 0;
  DWORD second = GetTickCount();
  int framesThisSecond = 0;
  return kvtools::RunWindow(*form, options.window, [&](int frame) {
    scene.Frame(frame, fps);
    ++framesThisSecond;
    if (GetTickCount() - second >= 1000) {
      fps = framesThisSecond * 1000.0 / (GetTickCount() - second);
      second = GetTickCount();
      framesThisSecond = 0;
    }
    return !quit;
  });
}

}  // namespace

int main(int argc, char** argv) { return kvtools::Main<Options>(argc, argv, Parse, Run); }
