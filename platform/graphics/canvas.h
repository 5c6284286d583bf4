// The framework's canvas: a brush, a pen and a font drawing on any raster target (a bitmap, a
// window, a surface), converting colours to the target's pixel layout.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/wintypes.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/pen_brush.h"
#include "platform/graphics/raster.h"

class TGraphic;

// The classic three-dimensional frames, in rings of one-pixel lines: each ring has a colour for
// its left and top lines and one for its right and bottom lines, which run the whole length
// (the top-right and bottom-left corners are theirs).
enum class TFrameStyle {
  Raised,       // a push button: highlight and dark shadow outside, 3D light and shadow inside
  Pressed,      // a push button held down: one ring of shadow
  ThinRaised,   // a small button: one ring, highlight and dark shadow
  ThinPressed,  // held down: the same ring turned round
  Sunken,       // an edit field: shadow and highlight outside, dark shadow and face inside
  Panel,        // a menu or popup: 3D light and dark shadow outside, highlight and shadow inside
};

// Text drawing flags.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// Background modes of text.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

class TCanvas {
 public:
  // A canvas on `target` (which must outlive it); nullptr gives a canvas that measures text
  // but draws nothing until SetTarget.
  explicit TCanvas(TRasterTarget* target = nullptr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TRasterTarget* Target() const { return target_; }
  void SetTarget(TRasterTarget* target) { target_ = target; }

  TFont* Font() { return font_.get(); }
  TBrush* Brush() { return brush_.get(); }
  TPen* Pen() { return pen_.get(); }

  // The drawable area in canvas coordinates.
  TRect ClipRect() const;

  // Shapes. FillRect fills with the brush; Rectangle outlines with the pen and fills the
  // inside with the brush (unless bsClear); FrameRect outlines with the brush colour.
  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  // The frame on the rectangle's edge (see TFrameStyle); returns the rectangle inside it.
  TRect DrawFrame(const TRect& rect, TFrameStyle style);
  // The keyboard focus's dotted outline: every other pixel of the rectangle's edge inverted, so
  // it shows on any colour (drawing it twice takes it away).
  void DrawFocusRect(const TRect& rect);
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  // A line with the pen from the pen position to (x, y), the end point excluded.
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }

  // Pictures. Draw honours the bitmap's transparency; StretchDraw scales (nearest pixel).
  void Draw(int x, int y, const TGraphic* graphic);
  void StretchDraw(const TRect& rect, const TGraphic* graphic);
  // Copies `source` of another canvas's target into `dest` of this one (scaled when the sizes
  // differ). The canvases may share a target; overlapping areas copy correctly.
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);

  TColor GetPixel(int x, int y) const;  // -1 (clNone-like) outside the target or clip
  void SetPixel(int x, int y, TColor color);

  // Pixels[x][y]: reads and writes one pixel.
  class PixelRef {
   public:
    PixelRef(TCanvas& c, int x, int y) : c_(c), x_(x), y_(y) {}
    operator TColor() const { return c_.GetPixel(x_, y_); }
    PixelRef& operator=(TColor color) {
      c_.SetPixel(x_, y_, color);
      return *this;
    }

   private:
    TCanvas& c_;
    int x_, y_;
  };
  class PixelColumn {
   public:
    PixelColumn(TCanvas& c, int x) : c_(c), x_(x) {}
    PixelRef operator[](int y) const { return {c_, x_, y}; }

   private:
    TCanvas& c_;
    int x_;
  };
  class PixelGrid {
   public:
    explicit PixelGrid(TCanvas& c) : c_(c) {}
    PixelColumn operator[](int x) const { return {c_, x}; }

   private:
    TCanvas& c_;
  };
  PixelGrid Pixels{*this};

  // Text with the font (its escapement included). The background is the brush: solid brush
  // fills each line's cell (opaque), bsClear leaves it (transparent), unless SetBkMode says
  // otherwise.
  void TextOut(int x, int y, std::string_view text);
  // Text clipped to `rect`, the background of `rect` filled first when opaque.
  void TextRect(const TRect& rect, int x, int y, std::string_view text);
  // Along the line and line height, regardless of escapement.
  TSize TextExtent(std::string_view text);
  int TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int TextHeight(std::string_view text) { return TextExtent(text).cy; }
  // Formatted text in a rectangle (DT_* flags); returns the height of the text. With
  // DT_CALCRECT draws nothing and sets rect's right and bottom to the text's extent.
  int DrawText(std::string_view text, TRect& rect, UINT format);
  int DrawText(std::string_view text, RECT& rect, UINT format);

  // 0 (the default) follows the brush; TRANSPARENT or OPAQUE force a mode.
  void SetBkMode(int mode) { bkMode_ = mode; }
  int BkMode() const { return bkMode_; }

 private:
  TRasterTarget* target_;
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
  TPoint penPos_;
  int bkMode_ = 0;
};

// GDI-style free functions over a canvas, for code written against device contexts.
int DrawText(TCanvas* canvas, std::string_view text, RECT* rect, UINT format);
bool GetTextExtentPoint32(TCanvas* canvas, std::string_view text, SIZE* size);
