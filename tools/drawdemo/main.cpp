// drawdemo: a window animating sprites with every blend effect, WindDraw, ZoomDraw, text and the
// three UpdateEx transitions. The display depth of the window follows KORVANE_DISPLAY_BPP.
//
//   drawdemo [--frames N] [--screenshot FILE.png] [--transition none|wave|blend|add]
//
// With --screenshot the window's pixels are read back after N frames (default 90) and saved as a
// PNG, then the program ends. Without it the demo runs until the window is closed or Escape.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/draw/kvdraw.h"
#include "korvane/draw/picture_resource.h"
#include "platform/core/resources.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/common/window.h"

using namespace KorvaneDrawSystem;

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Four cells of a shaded ball whose highlight turns: black outside the ball is transparent.
std::uint32_t Ball(int x, int y) {
  const int cell = x / 48;
  const double cx = x % 48 - 23.5, cy = y - 23.5;
  const double d = std::sqrt(cx * cx + cy * cy);
  if (d > 22) return 0;
  const double a = cell * 1.5708;
  const double hx = 8 * std::cos(a), hy = 8 * std::sin(a) - 4;
  const double light = 1.0 - std::sqrt((cx - hx) * (cx - hx) + (cy - hy) * (cy - hy)) / 34.0;
  return Rgb(60 + 195 * light, 120 * light + 40, 255 * light);
}

std::uint32_t Backdrop(int x, int y) {
  const double v = 0.5 + 0.5 * std::sin(x * 0.05) * std::cos(y * 0.07);
  return Rgb(20 + 60 * v, 40 + 50 * (y / 120.0), 90 + 100 * v);
}

std::uint32_t Banner(int x, int y) {
  if ((x / 8 + y / 8) % 2) return Rgb(250, 200, 40);
  return Rgb(200, 40, 90);
}

struct Options {
  kvtools::WindowOptions window{90};
  std::string transition = "none";
};

std::optional<int> Parse(int argc, char** argv, Options& o) {
  kvtools::CommandLine cli(
      "",
      "A window animating sprites with every blend effect, WindDraw, ZoomDraw, text and the\n"
      "UpdateEx transitions. The window's depth follows KORVANE_DISPLAY_BPP.");
  kvtools::AddWindowOptions(cli, o.window, true);
  cli.Value("", "--transition", "KIND",
            "how frames are presented: none (default), wave, blend, add",
            "a transition (none, wave, blend or add)", [&o](std::string_view v) {
              o.transition = v;
              return v == "none" || v == "wave" || v == "blend" || v == "add";
            });
  std::vector<std::string> operands;
  return cli.Parse(argc, argv, operands, 0, 0);
}

const char* const kEffectNames[] = {"None",   "Alpha",    "AlphaKey",  "Add",
                                    "AddKey", "InvSub",   "InvSubKey", "Sub",
                                    "SubKey", "AddColor", "MulColor"};

void DrawFrame(TKorvaneDraw& draw, int frame) {
  draw.DirectDraw(TRect(0, 0, kWidth, kHeight), TRect(0, 0, 160, 120), "backdrop");
  // Every effect on one ball each, in two rows.
  for (int e = 0; e < kBlendEffectCount; ++e) {
    const int col = e % 6, row = e / 6;
    const int x = 20 + col * 102,
              y = 40 + row * 110 + static_cast<int>(8 * std::sin(frame * 0.1 + e));
    draw.Draw(x - 20, y - 14, "banner", 0, beNone, -1);
    const int param = e == beAddColor ? 0xFF4000 : e == beMulColor ? 0x40FFC0 : -1;
    draw.Draw(x, y, "ball", (frame / 6 + e) % 4, static_cast<TBlendEffect>(e), param);
    draw.TextOutA(x - 8, y + 50, kEffectNames[e]);
  }
  // The wind: rows, then columns.
  draw.WindDraw(60, 300, "banner", 0, beAlpha, 160, 12);
  draw.WindDraw(180, 300, "ball", frame / 6 % 4, beAdd, 200, -10);
  draw.TextOutA(60, 360, "WindDraw");
  // The zoom pulses between half and two and a half times.
  const int zoom = 128 + static_cast<int>(256 * (1 + std::sin(frame * 0.08)));
  draw.ZoomDraw(430 - 24 * zoom / 256, 360 - 24 * zoom / 256, zoom, zoom, "ball", 0);
  draw.TextOutA(480, 440, "ZoomDraw");
  draw.TextOutA(20, 8, "TKorvaneDraw — " + std::to_string(draw.PixelSize() * 8) + "-bit");
}

void Present(TKorvaneDraw& draw, const std::string& transition, int frame) {
  if (transition == "wave") {
    draw.UpdateEx(6 + frame % 20, 0x0202);
  } else if (transition == "blend") {
    draw.UpdateEx(64, 0x0400);  // trails: a quarter of the way to the new frame each time
  } else if (transition == "add") {
    draw.UpdateEx(frame % 30 == 0 ? 0 : 40, frame % 30 == 0 ? 0x0802 : 0x0800);
  } else {
    draw.Update();
  }
}

int Run(const Options& options) {
  Application->Initialize();
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> resources;
  resources.push_back(PictureResource("ball", 192, 48, Ball));
  resources.push_back(PictureResource("backdrop", 160, 120, Backdrop));
  resources.push_back(PictureResource("banner", 88, 16, Banner));

  bool quit = false;
  TForm* form = kvtools::CreateMainForm("drawdemo", quit);

  auto* draw = NewComponent<TKorvaneDraw>(form);
  draw->SetWidth(kWidth);
  draw->SetHeight(kHeight);
  draw->Init(nullptr);
  draw->Font()->SetName("Liberation Sans");
  draw->Font()->SetSize(11);
  draw->Font()->SetColor(clWhite);
  draw->CreateSurface("ball", "ball", 48, 48);
  draw->CreateSurface("backdrop", "backdrop", 0, 0);
  draw->CreateSurface("banner", "banner", 0, 0);

  return kvtools::RunWindow(*form, options.window, [&](int frame) {
    DrawFrame(*draw, frame);
    Present(*draw, options.transition, frame);
    return !quit;
  });
}

}  // namespace

int main(int argc, char** argv) { return kvtools::Main<Options>(argc, argv, Parse, Run); }
