// TKorvaneDraw: construction, properties and the device lifecycle.
#include "korvane/draw/kvdraw.h"

#include <random>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/draw/owner_window.h"
#include "platform/core/diagnostics.h"
#include "platform/ui/display.h"

namespace KorvaneDrawSystem {

using namespace kvddraw;
using KorvaneSystem::EKvDraw;
namespace Msg = KorvaneSystem::Messages::Draw;

namespace {

// The runtime's pseudo-random source behind every renderer's random table; KORVANE_SEED fixes
// it for a run that repeats exactly.
std::uint32_t NextRuntimeRandom() {
  // Being static, the generator is seeded once, at the first call, and shared by every renderer. A
  // second TKorvaneDraw therefore continues the sequence instead of repeating the first one's
  // table.
  static std::mt19937 generator{kvplatform::SeedSetting().value_or(std::random_device{}())};
  return generator();
}

// Indexed by TColorDepth, so the order must follow the enum: cd16bpp 0 gives 16, cd24bpp 1 gives
// 24, cd32bpp 2 gives 32.
constexpr DWORD kDepthBits[] = {16, 24, 32};

}  // namespace

TKorvaneDraw::TKorvaneDraw(TComponent* AOwner) : TComponent(AOwner) {
  // Paired with the CoUninitialize in the destructor. COM has to be up on this thread before Init
  // can call CoCreateInstance.
  CoInitialize(nullptr);
  FBlendTable.fill(nullptr);
  for (std::int32_t& entry : FRandomTable)
    entry = static_cast<std::int32_t>(NextRuntimeRandom() % 256);
  FFont = std::make_unique<TFont>();
  FWindow = OwnerWindow(AOwner);
  DetectMmx();
}

// The interfaces are released by hand because the ComPtr members would otherwise be destroyed
// after this body, when CoUninitialize has already run. Sprites go first, since their surfaces
// were made by the device.
TKorvaneDraw::~TKorvaneDraw() {
  KorvaneSystem::EraseAll(FSurfaces);
  ReleaseInterfaces();
  ShowCursorAgain();
  CoUninitialize();
}

// ---- properties ------------------------------------------------------------------------------

void TKorvaneDraw::SetFullScreen(bool value) {
  // The field is stored before ResetAll because Init reads it to choose the cooperative level.
  // Without an open device the value just waits for the next Init.
  if (value == FFullScreen) return;
  FFullScreen = value;
  if (FInitialized) ResetAll();
}

// Present reads this flag on each full-screen frame, so nothing has to be rebuilt.
void TKorvaneDraw::SetDouble(bool value) { FDouble = value; }

void TKorvaneDraw::SetVideoMemory(bool value) {
  if (value == FVideoMemory) return;
  FVideoMemory = value;
  // Reset recreates the back and temporary surfaces with the new flag; sprites loaded later read
  // it as well.
  if (FInitialized) Reset();
}

void TKorvaneDraw::SetAlphaLib16(bool value) {
  if (value == FEnableAlphaLib16) return;
  FEnableAlphaLib16 = value;
  if (FInitialized) CheckPixelMode();
}

void TKorvaneDraw::SetWidth(int value) {
  if (value == FWidth) return;
  FWidth = value;
  if (FInitialized) Reset();
}

void TKorvaneDraw::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = value;
  if (FInitialized) Reset();
}

void TKorvaneDraw::SetDisplayWidth(int value) { FDisplayWidth = value; }
void TKorvaneDraw::SetDisplayHeight(int value) { FDisplayHeight = value; }

void TKorvaneDraw::SetColorDepth(TColorDepth value) {
  if (value == FColorDepth) return;
  FColorDepth = value;
  // The depth is used only for the full-screen mode; a window takes the desktop's format. A new
  // mode can change the pixel format, so the device, kernels and sprites are all redone, not just
  // the back surface.
  if (FInitialized && FFullScreen) ResetAll();
}

void TKorvaneDraw::SetFont(TFont* value) {
  // The font is copied, so the caller keeps its own object; null and the held font itself are
  // ignored.
  if (value && value != FFont.get()) FFont->Assign(*value);
}

// ---- lifecycle -------------------------------------------------------------------------------

void TKorvaneDraw::Init(void* window) {
  // Starting from a closed state lets Init run on an open device. It also erases the sprites,
  // which is why ResetAll records them first, and it shows the cursor, so hiding it has to come
  // afterwards.
  CleanUp();
  if (FFullScreen) {
    // ShowCursor returns a display counter, and the cursor is hidden only below zero. From a count
    // of 1 the loop runs through 0 and stops at -1.
    while (ShowCursor(false) >= 0) {
    }
  }
  if (window) FWindow = static_cast<HWND>(window);

  if (FAILED(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                              FDirectDraw.PutVoid()))) {
    CleanUp();
    throw EKvDraw(Msg::ComCreateFailed);
  }
  // A DirectDraw object made through CoCreateInstance must be initialized before its other methods
  // are used.
  if (FAILED(FDirectDraw->Initialize(nullptr))) {
    CleanUp();
    throw EKvDraw(Msg::InitFailed);
  }
  if (FFullScreen) {
    if (FAILED(FDirectDraw->SetCooperativeLevel(FWindow, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE))) {
      CleanUp();
      throw EKvDraw(Msg::CooperativeLevelFailed);
    }
    // A depth outside the enum falls back to 16 bits instead of reading past the table.
    const DWORD bits = kDepthBits[FColorDepth <= cd32bpp ? FColorDepth : cd16bpp];
    if (FAILED(FDirectDraw->SetDisplayMode(static_cast<DWORD>(FDisplayWidth),
                                           static_cast<DWORD>(FDisplayHeight), bits, 0, 0))) {
      CleanUp();
      throw EKvDraw(Msg::DisplayModeFailed);
    }
  } else {
    if (FAILED(FDirectDraw->SetCooperativeLevel(FWindow, DDSCL_NORMAL))) {
      CleanUp();
      throw EKvDraw(Msg::CooperativeLevelFailed);
    }
    FitOwnerFormClient(Owner(), FWindow, FWidth, FHeight);
  }

  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(FDirectDraw->CreateSurface(&desc, FPrimarySurface.Put(), nullptr))) {
    CleanUp();
    throw EKvDraw(Msg::PrimarySurfaceFailed);
  }

  CreateBackSurface();
  CheckPixelMode();

  if (!FFullScreen) {
    kvcom::ComPtr<IDirectDrawClipper> clipper;
    if (FAILED(FDirectDraw->CreateClipper(0, clipper.Put(), nullptr))) {
      CleanUp();
      throw EKvDraw(Msg::ClipperFailed);
    }
    // The clipper keeps Blt on the primary surface inside the visible part of the window. BltFast
    // does not work on a surface with a clipper, so Present uses Blt in windowed mode.
    clipper->SetHWnd(0, FWindow);
    FPrimarySurface->SetClipper(clipper.get());
  }
  // Set last, so a failure in any step above leaves the component marked as closed.
  FInitialized = true;
}

void TKorvaneDraw::CreateBackSurface() {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(FWidth);
  desc.dwHeight = static_cast<DWORD>(FHeight);
  desc.ddsCaps.dwCaps = FVideoMemory ? DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN
                                     : DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
  // Both surfaces come from one description, so UpdateTmp and the mixes in UpdateEx can rely on
  // equal sizes. A failure closes the whole device before raising, also when the call came from
  // Reset.
  if (!FDirectDraw || FAILED(FDirectDraw->CreateSurface(&desc, FBackSurface.Put(), nullptr))) {
    CleanUp();
    throw EKvDraw(Msg::BackSurfaceFailed);
  }
  if (FAILED(FDirectDraw->CreateSurface(&desc, FTempSurface.Put(), nullptr))) {
    CleanUp();
    throw EKvDraw(Msg::TempSurfaceFailed);
  }
}

void TKorvaneDraw::CheckPixelMode() {
  DDSURFACEDESC2 desc;
  if (!FPrimarySurface || FAILED(FPrimarySurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) {
    CleanUp();
    throw EKvDraw(Msg::PixelModeFailed);
  }
  // The lock serves only to obtain the pixel format. The description is a local copy, so the
  // surface can be unlocked at once.
  FPrimarySurface->Unlock(nullptr);

  const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
  const int bytes = static_cast<int>(pf.dwRGBBitCount / 8);
  SetKernelPixelFormat(pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, bytes);
  FPixelSize = static_cast<std::uint8_t>(bytes);

  // A null entry makes Draw use a plain colour-keyed copy.
  FBlendTable[beNone] = nullptr;
  for (int e = beAlpha; e <= beMulColor; ++e)
    FBlendTable[e] = GenericKernel(static_cast<TBlendEffect>(e));
  // The 16-bit kernels replace four of the generic entries; the rest stay generic. Green tells the
  // layouts apart: mask 0x03E0 has five bits (5-5-5) and 0x07E0 has six (5-6-5).
  if (FEnableAlphaLib16 && FPixelSize == 2) {
    if (pf.dwGBitMask == 0x03E0) {
      FBlendTable[beAlpha] = Alpha555;
      FBlendTable[beAdd] = Add555;
      FBlendTable[beInvSub] = InvSub555;
      FBlendTable[beSub] = Sub555;
    } else if (pf.dwGBitMask == 0x07E0) {
      FBlendTable[beAlpha] = Alpha565;
      FBlendTable[beAdd] = Add565;
      FBlendTable[beInvSub] = InvSub565;
      FBlendTable[beSub] = Sub565;
    }
  }
}

void TKorvaneDraw::ReleaseInterfaces() {
  FTempSurface.Reset();
  FBackSurface.Reset();
  FPrimarySurface.Reset();
  FDirectDraw.Reset();
}

void TKorvaneDraw::ShowCursorAgain() {
  // At least one call is made, even with the cursor showing; from -1 a single call brings the
  // counter to 0.
  while (ShowCursor(true) < 0) {
  }
}

// Also runs on a half-opened device, from the error paths of Init. The settings, font and window
// handle survive, so a later Init(nullptr) can reopen with them.
void TKorvaneDraw::CleanUp() {
  KorvaneSystem::EraseAll(FSurfaces);
  ReleaseInterfaces();
  ShowCursorAgain();
  FBlendTable.fill(nullptr);
  FInitialized = false;
}

std::vector<TKorvaneDrawSurfaceInfo> TKorvaneDraw::RecordSurfaces() const {
  std::vector<TKorvaneDrawSurfaceInfo> infos;
  infos.reserve(FSurfaces.size());
  for (const auto& [name, sprite] : FSurfaces)
    infos.push_back({sprite->CellWidth, sprite->CellHeight, name, sprite->FileName});
  return infos;
}

void TKorvaneDraw::Reset() {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  const std::vector<TKorvaneDrawSurfaceInfo> infos = RecordSurfaces();
  FTempSurface.Reset();
  FBackSurface.Reset();
  CreateBackSurface();
  // The names are all still in the table, so each sprite keeps its surface and contents.
  for (const TKorvaneDrawSurfaceInfo& info : infos)
    CreateSurface(info.Name, info.FileName, info.CellWidth, info.CellHeight);
}

void TKorvaneDraw::ResetAll() {
  if (!FInitialized) throw EKvDraw(Msg::NotInitialized);
  // The records are copies because Init empties the sprite table. They hold the resolved cell
  // sizes, so reloading from the same file gives the same layout. If Init raises, they are lost
  // with this call.
  const std::vector<TKorvaneDrawSurfaceInfo> infos = RecordSurfaces();
  Init(nullptr);
  for (const TKorvaneDrawSurfaceInfo& info : infos)
    CreateSurface(info.Name, info.FileName, info.CellWidth, info.CellHeight);
}

std::int32_t TKorvaneDraw::NextRandom() {
  // The cursor wraps as the 32-bit counter it is; the entry is its value mod 256.
  const auto index = static_cast<std::uint32_t>(FRandomCursor) % 256;
  // The increment is done unsigned because signed overflow is undefined. Cursor 2147483647 reads
  // entry 255, then becomes -2147483648, which reads entry 0, so the cycle goes on unbroken.
  FRandomCursor = static_cast<std::int32_t>(static_cast<std::uint32_t>(FRandomCursor) + 1);
  return FRandomTable[index];
}

void Register() { kvplatform::RegisterComponents("Korvane", {"TKorvaneDraw"}); }

}  // namespace KorvaneDrawSystem
