// Fuzz target of the sprite sheet loader: the first two bytes are the cell width and height
// (signed, so 0 and negative sizes come up too), the rest a "BITMAP" resource made into a surface
// by TKorvaneDraw::CreateSurface on a headless window. A refusal must be EKvDrawSurface with one
// of the loader's messages. A sheet that loads must count its cells as its size says and hold the
// bitmap's colours; its first and last cells and the one past the last are drawn plainly,
// blended, shaken and zoomed, partly clipped, and the whole sheet is stretched over the back
// surface.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/kvdraw.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/pixel_codec.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace KorvaneDrawSystem;
using KorvaneSystem::EKvDraw;
using KorvaneSystem::EKvDrawSurface;
namespace SurfaceMsg = KorvaneSystem::Messages::DrawSurface;
namespace DrawMsg = KorvaneSystem::Messages::Draw;

constexpr const char* kFile = "fuzz-input.bmp";
constexpr int kBackSide = 64;

struct TScene {
  std::unique_ptr<TForm> form;
  TKorvaneDraw* draw = nullptr;
};

TKorvaneDraw& Draw() {
  static const TScene scene = [] {
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    TScene s;
    s.form = std::make_unique<TForm>(nullptr);
    s.form->SetClientWidth(kBackSide);
    s.form->SetClientHeight(kBackSide);
    s.form->Show();
    s.draw = NewComponent<TKorvaneDraw>(s.form.get());  // the form owns it
    s.draw->SetWidth(kBackSide);
    s.draw->SetHeight(kBackSide);
    s.draw->Init(nullptr);
    return s;
  }();
  return *scene.draw;
}

// The sheet holds the bitmap's colours in the display's format (checked up to a size that keeps
// the fuzzer fast).
void ExpectSheetPixels(const TKorvaneDrawSurface& s, std::span<const std::uint8_t> bmp) {
  TBitmap bitmap;
  TBytesStream in(bmp);
  bitmap.LoadFromStream(in);
  if (std::int64_t{bitmap.Width()} * bitmap.Height() > (1 << 16)) return;
  kvddraw::DDSURFACEDESC2 desc;
  if (s.Surface->Lock(nullptr, &desc, kvddraw::DDLOCK_WAIT, nullptr) != kvddraw::DD_OK)
    kvfuzz::Finding("the sheet does not lock");
  const kvddraw::DDPIXELFORMAT& f = desc.ddpfPixelFormat;
  const PixelLayout layout = PixelLayout::Masks(static_cast<int>(f.dwRGBBitCount), f.dwRBitMask,
                                                f.dwGBitMask, f.dwBBitMask);
  const RasterPixels sheet{static_cast<std::uint8_t*>(desc.lpSurface),
                           desc.lPitch,
                           static_cast<int>(desc.dwWidth),
                           static_cast<int>(desc.dwHeight),
                           layout,
                           {}};
  const std::uint32_t colourBits = f.dwRBitMask | f.dwGBitMask | f.dwBBitMask;
  bool same = sheet.Width == bitmap.Width() && sheet.Height == bitmap.Height();
  for (int y = 0; same && y < sheet.Height; ++y)
    for (int x = 0; same && x < sheet.Width; ++x)
      same = (kvgraphics::ReadRaw(sheet, x, y) & colourBits) ==
             kvgraphics::PackRgb(layout, kvgraphics::ReadRgb(bitmap.View(), x, y));
  s.Surface->Unlock(nullptr);
  if (!same) kvfuzz::Finding("the sheet's pixels differ from the bitmap's");
}

void ExpectLoaderMessage(const EKvDrawSurface& e) {
  for (const char* detail :
       {SurfaceMsg::LoadFailed, SurfaceMsg::CreateFailed, SurfaceMsg::TransferFailed})
    if (e.Message() == std::string(EKvDrawSurface::Prefix) + detail + kFile) return;
  kvfuzz::Finding("refused with a foreign message: " + e.Message());
}

// Drawing a cell past the last is refused with the renderer's message, nothing else.
template <class F>
void DrawCell(bool exists, F draw) {
  try {
    draw();
  } catch (const EKvDraw& e) {
    if (exists || e.Message() != std::string(EKvDraw::Prefix) + DrawMsg::NoSprite + "fuzz")
      kvfuzz::Finding("drawing failed: " + e.Message());
    return;
  }
  if (!exists) kvfuzz::Finding("a cell past the last was drawn");
}

void DrawCells(TKorvaneDraw& draw, const TKorvaneDrawSurface& s, int w, int h, std::uint8_t zoom) {
  const int cells[] = {0, 1, s.CellCount - 1, s.CellCount};
  for (const int cell : cells) {
    if (cell < 0) continue;
    const bool exists = cell < s.CellCount;
    DrawCell(exists, [&] { draw.Draw(0, 0, "fuzz", cell, beNone, -1); });
    DrawCell(exists, [&] { draw.Draw(-3, kBackSide - 5, "fuzz", cell, beAlpha, -1); });
    DrawCell(exists, [&] { draw.WindDraw(2, 2, "fuzz", cell, beAddKey, 200, zoom % 2 ? 8 : -8); });
    DrawCell(exists, [&] { draw.ZoomDraw(-1, 1, 1 + zoom * 4, 512, "fuzz", cell); });
  }
  draw.DirectDraw(TRect(0, 0, kBackSide, kBackSide), TRect(0, 0, w, h), "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TKorvaneDraw& draw = Draw();
  const int cellWidth = static_cast<std::int8_t>(data[0]);
  const int cellHeight = static_cast<std::int8_t>(data[1]);
  kvplatform::OwnedResource bitmap(std::string(kvplatform::kResourceBitmap), kFile,
                                   std::vector<std::uint8_t>(data + 2, data + size));
  try {
    draw.CreateSurface("fuzz", kFile, cellWidth, cellHeight);
  } catch (const EKvDrawSurface& e) {
    ExpectLoaderMessage(e);
    if (draw.Surfaces().count("fuzz")) kvfuzz::Finding("a refused sheet was kept");
    return 0;
  }
  const TKorvaneDrawSurface& s = *draw.Surfaces().at("fuzz");
  kvddraw::DDSURFACEDESC2 desc;
  if (s.Surface->GetSurfaceDesc(&desc) != kvddraw::DD_OK) kvfuzz::Finding("no surface");
  const int w = static_cast<int>(desc.dwWidth), h = static_cast<int>(desc.dwHeight);
  if (s.CellWidth <= 0 || s.CellHeight <= 0 || s.Columns != w / s.CellWidth ||
      s.CellCount != (h / s.CellHeight) * s.Columns)
    kvfuzz::Finding("the cells do not match the sheet");
  ExpectSheetPixels(s, std::span<const std::uint8_t>(data + 2, size - 2));
  DrawCells(draw, s, w, h, data[size - 1]);
  draw.Update();
  draw.DeleteSurface("fuzz");
  return 0;
}
