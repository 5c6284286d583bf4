// Sprite drawing into the back surface: Draw, WindDraw, ZoomDraw, DirectDraw, TextOutA.
#include <algorithm>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/bitmap_transfer.h"
#include "korvane/draw/kvdraw.h"
#include "platform/graphics/canvas.h"

namespace KorvaneDrawSystem {

using namespace kvddraw;
using KorvaneSystem::EKvDraw;
namespace Msg = KorvaneSystem::Messages::Draw;

TKorvaneDrawSurface& TKorvaneDraw::FindCell(const std::string& name, int cell, int& cx, int& cy) {
  auto it = FSurfaces.find(name);
  if (it == FSurfaces.end() || !it->second || !it->second->Surface)
    throw EKvDraw(Msg::NoSurface, name);
  TKorvaneDrawSurface& sprite = *it->second;
  // This check also protects the divisions below: a sheet with no columns has a CellCount of 0, so
  // every cell is refused before the modulo.
  if (cell < 0 || cell >= sprite.CellCount) throw EKvDraw(Msg::NoSprite, name);
  // With 4 columns of 32 by 32 cells, cell 6 lies at column 2, row 1, so at 64,32.
  cx = (cell % sprite.Columns) * sprite.CellWidth;
  cy = (cell / sprite.Columns) * sprite.CellHeight;
  return sprite;
}

void TKorvaneDraw::Draw(int x, int y, const std::string& name, int cell, TBlendEffect effect,
                        int param) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  int cx = 0, cy = 0;
  TKorvaneDrawSurface& sprite = FindCell(name, cell, cx, cy);
  const int w = sprite.CellWidth, h = sprite.CellHeight;
  // Fully hidden sprites are skipped silently, but only after FindCell, so a wrong name or cell
  // raises wherever the sprite is placed.
  if (x + w <= 0 || x >= FWidth || y + h <= 0 || y >= FHeight) return;

  // Clipping is done here because BltFast refuses rectangles off the surface and the kernels write
  // straight into memory. For x = -10 and a width of 32, the source starts 10 pixels into the
  // cell, 22 are copied and dx is 0.
  RECT source{cx + std::max(0, -x), cy + std::max(0, -y), cx + std::min(w, FWidth - x),
              cy + std::min(h, FHeight - y)};
  const int dx = std::max(x, 0), dy = std::max(y, 0);

  // beNone and effects beyond the table both end up at the plain copy, where black pixels are
  // skipped.
  const TKorvaneBlendProc kernel = effect < kBlendEffectCount ? FBlendTable[effect] : nullptr;
  if (!kernel) {
    if (FAILED(FBackSurface->BltFast(static_cast<DWORD>(dx), static_cast<DWORD>(dy),
                                     sprite.Surface.get(), &source,
                                     DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)))
      throw EKvDraw(Msg::SpriteDrawFailed, name);
    return;
  }

  DDSURFACEDESC2 back, src;
  if (FAILED(FBackSurface->Lock(nullptr, &back, DDLOCK_WAIT, nullptr)))
    throw EKvDraw(Msg::BackLockFailedDraw);
  if (FAILED(sprite.Surface->Lock(&source, &src, DDLOCK_WAIT, nullptr))) {
    // The back surface must not stay locked when the error leaves this method.
    FBackSurface->Unlock(nullptr);
    throw EKvDraw(Msg::SpriteLockFailed);
  }
  TKorvaneBlendJob job;
  // The back surface is locked whole, so the start is computed: at 2 bytes per pixel and a pitch
  // of 1280, position 10,2 is byte 2580. The sprite is locked by rectangle, so its pointer already
  // refers to the first visible pixel.
  job.Dest = static_cast<std::uint8_t*>(back.lpSurface) + std::ptrdiff_t{dy} * back.lPitch +
             std::ptrdiff_t{dx} * FPixelSize;
  job.Src = src.lpSurface;
  job.DestPitch = back.lPitch;
  job.SrcPitch = src.lPitch;
  job.Width = static_cast<std::uint32_t>(source.right - source.left);
  job.Height = static_cast<std::uint32_t>(source.bottom - source.top);
  // -1 asks for the default strength: 128 for beAlpha, 255 for the other effects.
  job.Param = static_cast<std::uint32_t>(param != -1 ? param : effect == beAlpha ? 128 : 255);
  kernel(&job);
  FBackSurface->Unlock(nullptr);
  // Unlock takes the same rectangle that was given to Lock.
  sprite.Surface->Unlock(&source);
}

namespace {

// Puts a sprite's cell layout back when WindDraw ends, also on an error.
class LayoutRestore {
 public:
  explicit LayoutRestore(TKorvaneDrawSurface& s)
      : s_(s),
        width_(s.CellWidth),
        height_(s.CellHeight),
        columns_(s.Columns),
        count_(s.CellCount) {}
  ~LayoutRestore() {
    s_.CellWidth = width_;
    s_.CellHeight = height_;
    s_.Columns = columns_;
    s_.CellCount = count_;
  }
  LayoutRestore(const LayoutRestore&) = delete;
  LayoutRestore& operator=(const LayoutRestore&) = delete;

 private:
  TKorvaneDrawSurface& s_;
  std::int32_t width_, height_, columns_, count_;
};

std::int32_t Displacement(std::int32_t r, std::int32_t amplitude) {
  // The unsigned product avoids signed overflow, and the right shift rounds down. Amplitude -16
  // gives 8 for r = 0 and -8 for r = 255, so a negative amplitude still moves strips both ways.
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) *
                                                 static_cast<std::uint32_t>(amplitude));
  return (product >> 8) - (amplitude >> 1);
}

}  // namespace

void TKorvaneDraw::WindDraw(int x, int y, const std::string& name, int cell, TBlendEffect effect,
                            int param, int amplitude) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  int cx = 0, cy = 0;
  TKorvaneDrawSurface& sprite = FindCell(name, cell, cx, cy);
  const int w = sprite.CellWidth, h = sprite.CellHeight, n = sprite.Columns;
  // Draw looks the sprite up again by name and reads its layout from the table, so the strips work
  // by changing the shared entry. The old layout must be saved before the first change, and w, h
  // and n above keep the original values.
  LayoutRestore restore(sprite);
  if (amplitude >= 0) {
    // Each pixel row of the bitmap becomes a cell of its own.
    sprite.CellHeight = 1;
    sprite.CellCount = sprite.CellCount * h;
    // With 4 columns and a height of 32, cell 6 starts at strip 1 * 32 * 4 + 2 = 130, which
    // FindCell places at row 32, column 2. Adding n moves one pixel row down within the same
    // column.
    const int base = (cell / n) * h * n + (cell % n);
    for (int i = 0; i < h; ++i) {
      const std::int32_t offset = Displacement(NextRandom(), amplitude);
      Draw(x + offset, y + i, name, base + i * n, effect, param);
    }
  } else {
    // Each pixel column becomes a cell.
    sprite.CellWidth = 1;
    sprite.Columns = n * w;
    sprite.CellCount = sprite.CellCount * w;
    for (int i = 0; i < w; ++i) {
      const std::int32_t offset = Displacement(NextRandom(), amplitude);
      // With 4 columns of width 32 the sheet now has 128 columns, so cell 6 starts at strip 192:
      // column 64 in the second row of cells. Draw clips each strip on its own.
      Draw(x + i, y + offset, name, cell * w + i, effect, param);
    }
  }
}

void TKorvaneDraw::ZoomDraw(int x, int y, int zoomX, int zoomY, const std::string& name, int cell) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  int cx = 0, cy = 0;
  TKorvaneDrawSurface& sprite = FindCell(name, cell, cx, cy);
  const int w = sprite.CellWidth, h = sprite.CellHeight;
  if (zoomX < 1 || zoomY < 1) return;
  // Zoom is in 256ths: 256 keeps the size and 384 turns 32 pixels into 48. The 64-bit product
  // cannot overflow before the division.
  const int sw = static_cast<int>(std::int64_t{w} * zoomX / 256);
  const int sh = static_cast<int>(std::int64_t{h} * zoomY / 256);
  if (sw + x <= 0 || x >= FWidth || sh + y <= 0 || y >= FHeight) return;

  RECT dest{}, source{};
  // One axis: the destination span clipped to [0, size) and the source span it shows.
  auto axis = [](int pos, int scaled, int cell0, int cellSize, int size, int zoom, LONG& d0,
                 LONG& d1, LONG& s0, LONG& s1) {
    if (pos >= 0) {
      d0 = pos;
      s0 = cell0;
    } else {
      d0 = 0;
      // Hidden destination pixels are converted back to source pixels: at zoom 512, a position of
      // -16 skips 8 source pixels.
      s0 = static_cast<LONG>(cell0 + std::int64_t{-pos} * 256 / zoom);
    }
    if (pos + scaled < size) {
      d1 = pos + scaled;
      s1 = cell0 + cellSize;
    } else {
      d1 = size;
      s1 = static_cast<LONG>(cell0 + (std::int64_t{size} - pos) * 256 / zoom);
    }
  };
  axis(x, sw, cx, w, FWidth, zoomX, dest.left, dest.right, source.left, source.right);
  axis(y, sh, cy, h, FHeight, zoomY, dest.top, dest.bottom, source.top, source.bottom);
  // Rounding down can leave an empty span: at zoom 512 with one column visible, 1 * 256 / 512 is 0
  // source pixels. Such slivers are not drawn, where Blt would report an error.
  if (dest.right <= dest.left || dest.bottom <= dest.top || source.right <= source.left ||
      source.bottom <= source.top)
    return;
  if (FAILED(FBackSurface->Blt(&dest, sprite.Surface.get(), &source, DDBLT_KEYSRC | DDBLT_WAIT,
                               nullptr)))
    throw EKvDraw(Msg::ZoomDrawFailed, name);
}

void TKorvaneDraw::DirectDraw(const TRect& dest, const TRect& source, const std::string& name) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  auto it = FSurfaces.find(name);
  if (it == FSurfaces.end() || !it->second || !it->second->Surface)
    throw EKvDraw(Msg::NoSurface, name);
  // The source is in bitmap coordinates and ignores the cell layout. Differing sizes are
  // stretched, but nothing is clipped, so a rectangle outside its surface makes Blt fail and
  // raises.
  RECT d = dest, s = source;
  if (FAILED(
          FBackSurface->Blt(&d, it->second->Surface.get(), &s, DDBLT_KEYSRC | DDBLT_WAIT, nullptr)))
    throw EKvDraw(Msg::DirectDrawFailed);
}

void TKorvaneDraw::TextOutA(int x, int y, const std::string& text) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  // Declared before the canvas so that it is destroyed after it. The surface stays locked while
  // its DC is held, so it must be released before the next blit.
  SurfaceDc dc(FBackSurface.get());
  if (!dc) throw EKvDraw(Msg::GetDcFailed);
  TCanvas canvas(dc.get());
  canvas.Font()->Assign(*FFont);
  // A clear brush leaves the picture visible behind the letters.
  canvas.Brush()->SetStyle(bsClear);
  canvas.TextOut(x, y, text);
}

}  // namespace KorvaneDrawSystem
