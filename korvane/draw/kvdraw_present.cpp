// Frame presentation: Update, UpdateEx (fills, wave, blend and additive mixes), UpdateTmp.
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/kvdraw.h"
#include "platform/ui/display.h"

namespace KorvaneDrawSystem {

using namespace kvddraw;
using KorvaneSystem::EKvDraw;
namespace Msg = KorvaneSystem::Messages::Draw;

namespace {

// Null rectangles cover the whole surface. The value is a raw pixel in the surface's own format,
// not an RGB colour.
HRESULT Fill(IDirectDrawSurface7* surface, DWORD value) {
  DDBLTFX fx;
  fx.dwFillColor = value;
  return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// ((r * value) >> 8) - (value >> 1), both shifts arithmetic, in 32-bit arithmetic.
std::int32_t WaveOffset(std::int32_t r, std::int32_t value) {
  // Multiplying unsigned avoids signed overflow. With value 16 the table's range 0 to 255 gives
  // offsets -8 to 7; r = 200 gives 3200 >> 8 = 12, less 8, so 4.
  const auto product =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(value));
  return (product >> 8) - (value >> 1);
}

}  // namespace

void TKorvaneDraw::Present(IDirectDrawSurface7* surface) {
  RECT source{0, 0, FWidth, FHeight};
  HRESULT hr;
  if (!FFullScreen) {
    RECT dest{};
    // The primary surface spans the screen, so the client rectangle is moved to screen
    // coordinates. Blt stretches the frame when the client area is not FWidth by FHeight.
    GetClientRect(FWindow, &dest);
    POINT origin{};
    ClientToScreen(FWindow, &origin);
    dest.left += origin.x;
    dest.right += origin.x;
    dest.top += origin.y;
    dest.bottom += origin.y;
    hr = FPrimarySurface->Blt(&dest, surface, &source, DDBLT_WAIT, nullptr);
  } else if (FDouble) {
    // Twice the frame size, centred: a 320 by 240 frame on a 640 by 480 display fills 0,0 to
    // 640,480. The display must be at least twice the frame, as no clipper trims the rectangle in
    // full screen.
    RECT dest{FDisplayWidth / 2 - FWidth, FDisplayHeight / 2 - FHeight, FDisplayWidth / 2 + FWidth,
              FDisplayHeight / 2 + FHeight};
    hr = FPrimarySurface->Blt(&dest, surface, &source, DDBLT_WAIT, nullptr);
  } else {
    // BltFast neither scales nor clips, so the frame must fit the display mode. A width of 640 on
    // 800 starts at column 80.
    hr = FPrimarySurface->BltFast(static_cast<DWORD>((FDisplayWidth - FWidth) / 2),
                                  static_cast<DWORD>((FDisplayHeight - FHeight) / 2), surface,
                                  &source, DDBLTFAST_WAIT);
  }
  if (FAILED(hr)) throw EKvDraw(Msg::UpdateFailed);
}

void TKorvaneDraw::ClearBack() {
  if (FAILED(Fill(FBackSurface.get(), 0))) throw EKvDraw(Msg::BackBufferClearFailed);
}

void TKorvaneDraw::Update() {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  Present(FBackSurface.get());
  // Cleared only after a successful Present, so each new frame starts black and must be drawn in
  // full.
  ClearBack();
}

void TKorvaneDraw::UpdateEx(int value, int mode) {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  // The low byte of the mode picks a fill for the temporary surface and the next byte the mix.
  // Mode 0x202 clears it to 0 and then draws the wave; other low bytes keep the previous contents.
  const int fill = mode & 0xFF;
  if (fill == 2 || fill == 4) {
    if (FAILED(Fill(FTempSurface.get(), fill == 2 ? 0 : 0xFFFFFFFFu)))
      throw EKvDraw(Msg::TempClearFailed);
  }
  switch (mode & 0xFF00) {
    case 0x100: Update(); return;
    case 0x200:
      for (int y = 0; y < FHeight; ++y) {
        const std::int32_t offset = WaveOffset(NextRandom(), value);
        // A row whose offset leaves no pixels fails to copy; it keeps what it had.
        if (offset < 0) {
          // A negative offset shifts the row left by skipping its first pixels, a positive one
          // shifts it right. The uncovered edge shows what the temporary surface already held.
          RECT row{-offset, y, FWidth, y + 1};
          FTempSurface->BltFast(0, static_cast<DWORD>(y), FBackSurface.get(), &row, DDBLTFAST_WAIT);
        } else {
          RECT row{0, y, FWidth - offset, y + 1};
          FTempSurface->BltFast(static_cast<DWORD>(offset), static_cast<DWORD>(y),
                                FBackSurface.get(), &row, DDBLTFAST_WAIT);
        }
      }
      break;
    case 0x400:
    case 0x800: {
      DDSURFACEDESC2 temp, back;
      if (FAILED(FTempSurface->Lock(nullptr, &temp, DDLOCK_WAIT, nullptr)))
        throw EKvDraw(Msg::TempLockFailed);
      if (FAILED(FBackSurface->Lock(nullptr, &back, DDLOCK_WAIT, nullptr))) {
        // The first lock has to be undone before raising, or later blits to the temporary surface
        // would fail.
        FTempSurface->Unlock(nullptr);
        throw EKvDraw(Msg::BackLockFailedUpdate);
      }
      TKorvaneBlendJob job;
      // The result is written to the temporary surface, with the back surface as source. Without a
      // fill, the next call mixes on top of this result.
      job.Dest = temp.lpSurface;
      job.Src = back.lpSurface;
      job.DestPitch = temp.lPitch;
      job.SrcPitch = back.lPitch;
      job.Width = static_cast<std::uint32_t>(FWidth);
      job.Height = static_cast<std::uint32_t>(FHeight);
      job.Param = static_cast<std::uint32_t>(value > 255 ? 255 : value);
      if (TKorvaneBlendProc kernel = FBlendTable[(mode & 0xFF00) == 0x400 ? beAlpha : beAdd])
        kernel(&job);
      FTempSurface->Unlock(nullptr);
      FBackSurface->Unlock(nullptr);
      break;
    }
    // With no mix chosen, the temporary surface is shown as it stands, for instance an image
    // stored by UpdateTmp.
    default: break;
  }
  Present(FTempSurface.get());
  ClearBack();
}

void TKorvaneDraw::UpdateTmp() {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  // Copies the whole back surface without presenting or clearing it, so drawing can go on and a
  // later UpdateEx can mix against the stored image.
  if (FAILED(FTempSurface->BltFast(0, 0, FBackSurface.get(), nullptr, DDBLTFAST_WAIT)))
    throw EKvDraw(Msg::TempUpdateFailed);
}

}  // namespace KorvaneDrawSystem
