// Sprite sheets: loading a bitmap into a surface, and the named table.
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/bitmap_transfer.h"
#include "korvane/draw/kvdraw.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace KorvaneDrawSystem {

using namespace kvddraw;
using KorvaneSystem::EKvDraw;
using KorvaneSystem::EKvDrawSurface;
namespace SurfaceMsg = KorvaneSystem::Messages::DrawSurface;

// A resource takes precedence over a file of the same name. A failed resource load is not an error
// yet; only when both fail does the caller get false.
bool LoadBitmap(TBitmap& bitmap, const std::string& fileName) {
  try {
    bitmap.LoadFromResourceName(fileName);
    return true;
  } catch (const std::exception&) {
  }
  try {
    bitmap.LoadFromFile(fileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

SurfaceDc::SurfaceDc(IDirectDrawSurface7* surface) : surface_(surface) {
  // The surface must not be null and must outlive this object, which keeps a plain pointer. The
  // result is remembered so that the destructor releases only a DC that was obtained.
  held_ = SUCCEEDED(surface_->GetDC(&dc_));
}

SurfaceDc::~SurfaceDc() {
  if (held_) surface_->ReleaseDC(dc_);
}

void LoadBitmapSurface(TKorvaneDrawSurface& surface, IDirectDraw7* directDraw,
                       const std::string& fileName, int cellWidth, int cellHeight,
                       bool videoMemory) {
  TBitmap bitmap;
  // The old surface goes first, so a failed load leaves the entry without one, and FindCell then
  // reports it as missing.
  surface.Surface.Reset();
  surface.FileName.clear();

  if (!LoadBitmap(bitmap, fileName)) throw EKvDrawSurface(SurfaceMsg::LoadFailed, fileName);
  const int width = bitmap.Width(), height = bitmap.Height();
  // Cells are counted by dividing by these: an empty bitmap or a negative cell has no cells.
  if (width <= 0 || height <= 0) throw EKvDrawSurface(SurfaceMsg::LoadFailed, fileName);
  if (cellWidth < 0 || cellHeight < 0) throw EKvDrawSurface(SurfaceMsg::CreateFailed, fileName);

  surface.CellWidth = cellWidth != 0 ? cellWidth : width;
  surface.CellHeight = cellHeight != 0 ? cellHeight : height;
  // Only whole cells count: a 100 by 70 bitmap with 32 by 32 cells has 3 columns and 2 rows, so 6
  // cells, and the remaining edge is unused. A cell larger than the bitmap gives 0 cells.
  surface.Columns = width / surface.CellWidth;
  surface.CellCount = (height / surface.CellHeight) * surface.Columns;

  // No pixel format is given, so the surface takes the display's. This is why sheets have to be
  // loaded again after a change of display mode.
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = videoMemory ? DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN
                                    : DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
  if (!directDraw || FAILED(directDraw->CreateSurface(&desc, surface.Surface.Put(), nullptr)))
    throw EKvDrawSurface(SurfaceMsg::CreateFailed, fileName);

  {
    // The inner block ends the DC before the surface is used again. On failure the surface can be
    // reset while dc still exists, because its destructor then has nothing to release.
    SurfaceDc dc(surface.Surface.get());
    if (!dc) {
      surface.Surface.Reset();
      throw EKvDrawSurface(SurfaceMsg::TransferFailed, fileName);
    }
    TCanvas canvas(dc.get());
    canvas.Draw(0, 0, &bitmap);
  }

  DDCOLORKEY key;  // black, 0 to 0
  // The key makes the colour-keyed blits in Draw, ZoomDraw and DirectDraw skip pixels of value 0.
  surface.Surface->SetColorKey(DDCKEY_SRCBLT, &key);
  surface.FileName = fileName;
}

void TKorvaneDraw::CreateSurface(const std::string& name, const std::string& fileName,
                                 int cellWidth, int cellHeight) {
  // Both Reset, whose names are still in the table, and ResetAll, whose names were erased by
  // CleanUp, come through here. The loader reads the device and the memory flag as they are at the
  // time of the call.
  KorvaneSystem::CreateNamed<EKvDraw>(FSurfaces, FInitialized, name,
                                      [&](TKorvaneDrawSurface& surface) {
                                        LoadBitmapSurface(surface, FDirectDraw.get(), fileName,
                                                          cellWidth, cellHeight, FVideoMemory);
                                      });
}

void TKorvaneDraw::DeleteSurface(const std::string& name) { FSurfaces.erase(name); }

// Unlike CleanUp, this leaves the device and its back surface open, so new sprites can be created
// straight away.
void TKorvaneDraw::DeleteAllSurface() { KorvaneSystem::EraseAll(FSurfaces); }

}  // namespace KorvaneDrawSystem
