// kvxview: shows a model file, or a model of any format the importer reads (glTF, GLB, FBX,
// Collada, OBJ, PLY, STL …, converted in memory with its textures), in a window, lit by the
// component's light, textured, with its translucent parts drawn back to front. Every texture
// that could not be loaded is named.
//
//   kvxview [--frames N] [--screenshot FILE.png] [--flat] [--opaque] [--spin] [--print]
//           [--two-sided] [--allow-outside] MODEL
//
// Mouse: drag with the left button to turn the model, with the right button (or the wheel) to
// zoom. Keys:
// arrows turn, + and - zoom, T toggles translucency, F flat or Gouraud shading, P prints the
// node tree, S starts or stops spinning, Escape ends. With --screenshot the window is saved as a
// PNG (or a BMP when the name ends in .bmp) after N frames (default 60) and the program ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/3d/kv3dobj.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/common/window.h"
#include "tools/kvxconv/import.h"
#include "tools/kvxconv/names.h"
#include "tools/kvxconv/tree.h"

using namespace Korvane3DSystem;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr const char* kModel = "model";

struct Options {
  std::string model;
  kvtools::WindowOptions window{60};
  bool flat = false, opaque = false, spin = false, print = false, twoSided = false,
       allowOutside = false;
};

// The window's content as a PNG, or as a 24-bit BMP when the name ends in ".bmp".
// Every node of the tree, children included.
void Nodes(TKorvane3DObject* n, std::vector<TKorvane3DObject*>& out) {
  for (; n; n = n->Next()) {
    out.push_back(n);
    Nodes(n->Child(), out);
  }
}

TKorvane3DMatrix Rotation(float yaw, float pitch, float scale, float cx, float cy, float cz) {
  const float cyw = std::cos(yaw), syw = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // Centre the model, turn about y, then about x, then scale.
  TKorvane3DMatrix t = TKorvane3DMatrix::Identity();
  t(4, 1) = -cx;
  t(4, 2) = -cy;
  t(4, 3) = -cz;
  TKorvane3DMatrix ry = TKorvane3DMatrix::Identity();
  ry(1, 1) = cyw;
  ry(1, 3) = -syw;
  ry(3, 1) = syw;
  ry(3, 3) = cyw;
  TKorvane3DMatrix rx = TKorvane3DMatrix::Identity();
  rx(2, 2) = cp;
  rx(2, 3) = sp;
  rx(3, 2) = -sp;
  rx(3, 3) = cp;
  TKorvane3DMatrix s = TKorvane3DMatrix::Identity();
  s(1, 1) = s(2, 2) = s(3, 3) = scale;
  return Multiply(Multiply(Multiply(t, ry), rx), s);
}

std::optional<int> Parse(int argc, char** argv, Options& o) {
  kvtools::CommandLine cli(
      "MODEL",
      "Shows a model file (MODEL.kvx) or a model of any format the importer reads (glTF, GLB,\n"
      "FBX, Collada, OBJ, PLY, STL, 3DS …), lit and textured, with its translucent parts drawn\n"
      "back to front.",
      "Mouse: left drag turns, right drag or the wheel zooms. Keys: arrows turn, + and - zoom,\n"
      "T translucency, F flat or Gouraud shading, S spinning, P the node tree, Escape ends.");
  kvtools::AddWindowOptions(cli, o.window, true);
  cli.Flag("", "--flat", "flat shading", o.flat)
      .Flag("", "--opaque", "draw translucent parts opaque", o.opaque)
      .Flag("", "--spin", "turn the model by itself", o.spin)
      .Flag("", "--print", "print the node tree", o.print)
      .Flag("", "--two-sided", "draw the back faces too (open shells, single walls)", o.twoSided)
      .Flag("", "--allow-outside",
            "read companion files (materials, buffers, textures) outside the model's folder",
            o.allowOutside);
  std::vector<std::string> operands;
  if (const std::optional<int> exit = cli.Parse(argc, argv, operands, 1, 1)) return exit;
  o.model = operands[0];
  // The viewer works in the model's folder.
  if (!o.window.screenshot.empty())
    o.window.screenshot = std::filesystem::absolute(o.window.screenshot).string();
  return std::nullopt;
}

int Run(Options& o) {
  // Texture names in a model are file names beside it.
  const std::filesystem::path path = std::filesystem::absolute(o.model);
  if (const std::string problem = kvtools::FileProblem(o.model); !problem.empty()) {
    throw kvtools::CannotLoad(o.model, problem);
  }
  std::filesystem::current_path(path.parent_path());
  std::unique_ptr<kvplatform::OwnedResource> converted;
  std::string source = path.filename().string();
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::vector<std::unique_ptr<kvplatform::OwnedResource>> textures;
  // Importing and loading a large model takes long and looks at no signal between its records:
  // until the first frame, a stop signal ends the viewer at once (nothing is written).
  std::optional<kvtools::BlockingCall> loading(std::in_place);
  if (ext != ".kvx") {
    // Imported in memory and offered as a program resource of the model's name, its converted
    // textures as bitmap resources of the names the records give them.
    std::vector<std::string> warnings;
    kvxconv::ImportOptions options;
    options.allowOutside = o.allowOutside;
    kvxconv::ImportedModel imported = kvxconv::ImportModel(source, options, warnings);
    for (const auto& w : warnings) kvtools::Error("warning: " + w);
    for (kvxconv::TextureFile& t : imported.textures) {
      textures.push_back(std::make_unique<kvplatform::OwnedResource>(
          std::string(kvplatform::kResourceBitmap), t.name, std::move(t.bytes)));
    }
    TMemoryStream bytes;
    kvxconv::Flatten(std::move(imported.root))->Save(bytes);
    converted = std::make_unique<kvplatform::OwnedResource>("KORVANEX", source, bytes.Bytes());
  }

  Application->Initialize();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("kvxview - " + path.filename().string());
  form->SetClientWidth(kWidth);
  form->SetClientHeight(kHeight);
  auto* d3d = NewComponent<TKorvane3D>(form);
  d3d->SetWidth(kWidth);
  d3d->SetHeight(kHeight);
  form->Show();
  d3d->Init(nullptr);
  d3d->CreateObject(kModel, source);
  TKorvane3DFile& model = *d3d->Objects().at(kModel);

  std::vector<TKorvane3DObject*> nodes;
  Nodes(model.Root(), nodes);
  std::vector<std::uint8_t> blends;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  std::set<std::string> missing;
  for (TKorvane3DObject* n : nodes) {
    blends.push_back(n->Attributes().FAlphaBlend);
    // Every texture a record names that the component could not load is named once.
    for (const std::string& texture : {n->Texture0(), n->Texture1()}) {
      if (!texture.empty() && !d3d->Textures().count(texture) && missing.insert(texture).second) {
        kvtools::Error("warning: texture " + kvxconv::Quoted(texture) + " of " +
                       kvxconv::Quoted(n->Name()) + " could not be loaded");
      }
    }
    // The records of a file are one chain, so each one's matrix places it in the model.
    const TKorvane3DMatrix& m = n->Attributes().FMatrix;
    for (const TKorvane3DVertex& v : n->Vertices()) {
      for (int k = 0; k < 3; ++k) {
        const float p = v.x * m.m[k] + v.y * m.m[4 + k] + v.z * m.m[8 + k] + m.m[12 + k];
        lo[k] = std::min(lo[k], p);
        hi[k] = std::max(hi[k], p);
      }
    }
  }
  loading.reset();
  // Half the box's diagonal: the model fits the view however it is turned.
  float radius = 0;
  for (int k = 0; k < 3; ++k) radius += (hi[k] - lo[k]) * (hi[k] - lo[k]) * 0.25f;
  radius = std::sqrt(radius);
  const float fit = radius > 0 ? 2.8f / radius : 1;
  auto print = [&] { std::fputs(kvxconv::DescribeTree(*model.Root()).c_str(), stdout); };
  auto apply = [&] {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nodes[i]->Attributes().FAlphaBlend = o.opaque ? 0 : blends[i];
      nodes[i]->Attributes().FFlat = o.flat ? 1 : 0;
    }
  };
  apply();
  if (o.print) print();

  float yaw = 0.6f, pitch = -0.5f, zoom = 1;  // seen from a little above
  int dragX = 0, dragY = 0;
  bool quit = false;
  form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
    switch (key) {
      case VK_ESCAPE: quit = true; break;
      case VK_LEFT: yaw -= 0.1f; break;
      case VK_RIGHT: yaw += 0.1f; break;
      case VK_UP: pitch -= 0.1f; break;
      case VK_DOWN: pitch += 0.1f; break;
      case VK_OEM_PLUS:  // the = and + key
      case VK_ADD:       // the keypad's +
        zoom *= 1.1f;
        break;
      case VK_OEM_MINUS:
      case VK_SUBTRACT: zoom /= 1.1f; break;
      case 'T':
        o.opaque = !o.opaque;
        apply();
        break;
      case 'F':
        o.flat = !o.flat;
        apply();
        break;
      case 'S': o.spin = !o.spin; break;
      case 'P': print(); break;
      default: break;
    }
  };
  form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
    dragX = x;
    dragY = y;
  };
  form->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
    zoom *= std::pow(1.1f,
                     static_cast<float>(delta) / kvplatform::ui::kWheelDelta);  // a notch as + does
    handled = true;
  };
  form->OnMouseMove = [&](TObject*, TShiftState shift, int x, int y) {
    if (shift.Contains(ssLeft)) {
      yaw += (x - dragX) * 0.01f;
      pitch += (y - dragY) * 0.01f;
    } else if (shift.Contains(ssRight)) {
      zoom *= std::exp((dragY - y) * 0.01f);
    }
    dragX = x;
    dragY = y;
  };

  return kvtools::RunWindow(*form, o.window, [&](int) {
    if (o.spin) yaw += 0.02f;
    kvd3d::IDirect3DDevice7* device = d3d->Device();
    device->BeginScene();
    device->Clear(0, nullptr, kvd3d::D3DCLEAR_TARGET | kvd3d::D3DCLEAR_ZBUFFER, 0x00303848, 1, 0);
    d3d->SetWorldMatrix(Rotation(yaw, pitch, fit * zoom, (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2,
                                 (lo[2] + hi[2]) / 2));
    // Open shells (a room, a single wall) show their insides with back faces drawn too.
    if (o.twoSided) device->SetRenderState(kvd3d::D3DRENDERSTATE_CULLMODE, kvd3d::D3DCULL_NONE);
    d3d->RenderObject(kModel);
    d3d->AlphaVertexRender();
    device->EndScene();
    d3d->Update();
    return !quit;
  });
}

}  // namespace

int main(int argc, char** argv) { return kvtools::Main<Options>(argc, argv, Parse, Run); }
