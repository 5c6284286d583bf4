// TKorvaneDraw: the 2D renderer component. It opens a display device on a window (windowed or
// exclusive full screen), keeps a back surface that every frame is drawn into and a temporary
// surface for transitions, a table of named sprite sheets, the blend kernels chosen for the
// display's pixel format, a font for text and a table of random bytes for the wave effects.
//
// A frame: Draw / WindDraw / ZoomDraw / DirectDraw / TextOutA into the back surface, then
// Update (or UpdateEx) to present it. Errors are raised as EKvDraw / EKvDrawSurface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/base/kvautoptr.h"
#include "korvane/draw/kernels/kvblend.h"
#include "korvane/dx/draw/ddraw.h"
#include "platform/core/component.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

namespace KorvaneDrawSystem {

// Depth of the full-screen display mode: 16 (5-6-5), 24 or 32 bits.
enum TColorDepth : std::uint8_t { cd16bpp = 0, cd24bpp = 1, cd32bpp = 2 };

// One sprite sheet: a bitmap in the display's pixel format cut into equal cells, numbered row by
// row from the top left. Black (the value 0) is its transparent colour.
class TKorvaneDrawSurface {
 public:
  TKorvaneDrawSurface() = default;
  TKorvaneDrawSurface(const TKorvaneDrawSurface&) = delete;
  TKorvaneDrawSurface& operator=(const TKorvaneDrawSurface&) = delete;

  std::int32_t CellWidth = 0;
  std::int32_t CellHeight = 0;
  std::int32_t Columns = 0;    // bitmap width / cell width
  std::int32_t CellCount = 0;  // (bitmap height / cell height) * columns
  std::string FileName;        // the resource or file it came from; empty while loading
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> Surface;  // the whole bitmap
};

using TKorvaneDrawSurfaceMap = KorvaneSystem::TKorvaneNamedTable<TKorvaneDrawSurface>;

// What Reset and ResetAll record of a sprite to create it again.
struct TKorvaneDrawSurfaceInfo {
  std::int32_t CellWidth = 0;
  std::int32_t CellHeight = 0;
  std::string Name;
  std::string FileName;
};

// Loads the bitmap resource `fileName`, else the BMP file of that name, into a new surface of
// `directDraw` (cells of cellWidth × cellHeight, 0 meaning the whole bitmap). A bitmap of zero
// width or height is refused with EKvDrawSurface "BMPの読み込みに失敗しました。", a negative cell
// size with EKvDrawSurface "サーフェイスの作成に失敗しました。" (each followed by the file name).
void LoadBitmapSurface(TKorvaneDrawSurface& surface, kvddraw::IDirectDraw7* directDraw,
                       const std::string& fileName, int cellWidth, int cellHeight,
                       bool videoMemory);

class TKorvaneDraw : public TComponent {
 public:
  explicit TKorvaneDraw(TComponent* AOwner);
  ~TKorvaneDraw() override;

  // Properties.
  bool Initialized() const { return FInitialized; }
  bool FullScreen() const { return FFullScreen; }
  bool Double() const { return FDouble; }
  bool VideoMemory() const { return FVideoMemory; }
  bool EnableAlphaLib16() const { return FEnableAlphaLib16; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int DisplayWidth() const { return FDisplayWidth; }
  int DisplayHeight() const { return FDisplayHeight; }
  TFont* Font() const { return FFont.get(); }
  TColorDepth ColorDepth() const { return FColorDepth; }

  // The virtual operations, in slot order; calls inside the class go through them.
  virtual void SetFullScreen(bool value);
  virtual void SetDouble(bool value);
  virtual void SetVideoMemory(bool value);
  virtual void SetAlphaLib16(bool value);
  virtual void SetWidth(int value);
  virtual void SetHeight(int value);
  virtual void SetDisplayWidth(int value);
  virtual void SetDisplayHeight(int value);
  virtual void SetColorDepth(TColorDepth value);
  virtual void SetFont(TFont* value);
  virtual void CreateBackSurface();
  virtual void CheckPixelMode();
  // Opens the device on `window` (a window handle; null keeps the one held).
  virtual void Init(void* window);
  virtual void Reset();
  virtual void ResetAll();
  virtual void CleanUp();
  virtual void Update();
  virtual void UpdateEx(int value, int mode);
  virtual void UpdateTmp();
  virtual void Draw(int x, int y, const std::string& name, int cell, TBlendEffect effect,
                    int param);
  virtual void WindDraw(int x, int y, const std::string& name, int cell, TBlendEffect effect,
                        int param, int amplitude);
  virtual void ZoomDraw(int x, int y, int zoomX, int zoomY, const std::string& name, int cell);
  virtual void DirectDraw(const TRect& dest, const TRect& source, const std::string& name);
  virtual void TextOutA(int x, int y, const std::string& text);

  // Sprites.
  void CreateSurface(const std::string& name, const std::string& fileName, int cellWidth,
                     int cellHeight);
  void DeleteSurface(const std::string& name);
  void DeleteAllSurface();

  // What the device holds (for owners that reach past the component, and for tests).
  HWND WindowHandle() const { return FWindow; }
  kvddraw::IDirectDraw7* DirectDrawObject() const { return FDirectDraw.get(); }
  kvddraw::IDirectDrawSurface7* PrimarySurface() const { return FPrimarySurface.get(); }
  kvddraw::IDirectDrawSurface7* BackSurface() const { return FBackSurface.get(); }
  kvddraw::IDirectDrawSurface7* TempSurface() const { return FTempSurface.get(); }
  const TKorvaneDrawSurfaceMap& Surfaces() const { return FSurfaces; }
  TKorvaneBlendProc BlendTable(int effect) const { return FBlendTable.at(effect); }
  const std::array<std::int32_t, 256>& RandomTable() const { return FRandomTable; }
  std::int32_t RandomCursor() const { return FRandomCursor; }
  std::uint8_t PixelSize() const { return FPixelSize; }

 protected:
  // The sprite named `name` with a surface, and the bitmap position of `cell`; raises the
  // not-found messages.
  TKorvaneDrawSurface& FindCell(const std::string& name, int cell, int& cx, int& cy);
  // The next entry of the random table.
  std::int32_t NextRandom();
  // Copies `surface` to the screen by the presentation rules; raises on failure.
  void Present(kvddraw::IDirectDrawSurface7* surface);
  // Fills the back surface with 0.
  void ClearBack();
  std::vector<TKorvaneDrawSurfaceInfo> RecordSurfaces() const;
  // Releases the interfaces in the order temporary, back, primary, device.
  void ReleaseInterfaces();
  static void ShowCursorAgain();

  bool FInitialized = false;
  bool FFullScreen = false;
  bool FDouble = false;
  bool FVideoMemory = false;
  bool FEnableAlphaLib16 = true;
  std::int32_t FWidth = 640;
  std::int32_t FHeight = 480;
  std::int32_t FDisplayWidth = 640;
  std::int32_t FDisplayHeight = 480;
  std::unique_ptr<TFont> FFont;
  TColorDepth FColorDepth = cd16bpp;
  kvcom::ComPtr<kvddraw::IDirectDraw7> FDirectDraw;
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> FPrimarySurface;
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> FBackSurface;
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> FTempSurface;
  HWND FWindow = nullptr;
  std::uint8_t FPixelSize = 0;
  std::int32_t FRandomCursor = 0;
  std::array<std::int32_t, 256> FRandomTable{};
  TKorvaneDrawSurfaceMap FSurfaces;
  std::array<TKorvaneBlendProc, kBlendEffectCount> FBlendTable{};
};

// Puts TKorvaneDraw on the component palette page "Korvane".
void Register();

}  // namespace KorvaneDrawSystem
