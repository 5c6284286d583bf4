// The framework's font: face name, size, style, colour and character set, with a change
// notification; and the logical-font description from which a realised font (HFONT) is made,
// as text drawing with an escapement needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/wintypes.h"
#include "platform/graphics/color.h"

// Character sets.
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
using TFontCharset = BYTE;

// Weights.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

// A logical font. Heights are in pixels: negative is the character height (the em), positive
// the cell height (ascent plus descent), 0 a default. Escapement and orientation are in tenths
// of a degree, counter-clockwise; 2700 runs a line downward. A face name beginning with "@"
// asks for vertical writing: CJK characters stand upright in the line's column.
struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = DEFAULT_CHARSET;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  std::string lfFaceName;  // UTF-8
};
using LOGFONTA = LOGFONT;

namespace kvgraphics {
class RealizedFont;
}

// A realised font: immutable, shared by whoever holds it, released with its last holder.
using HFONT = std::shared_ptr<const kvgraphics::RealizedFont>;

// Makes a font from a description. Never fails: an unknown face falls back to a default face.
HFONT CreateFontIndirect(const LOGFONT& lf);
// The description a font was made from.
const LOGFONT& GetLogFont(const HFONT& font);
// The framework's form of the same: fills *lf and returns true (false for an empty handle).
bool GetObject(const HFONT& font, LOGFONT* lf);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A set of TFontStyle, written as TFontStyles() << fsBold << fsItalic.
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(TFontStyle s) : bits_(s) {}
  constexpr TFontStyles& operator<<(TFontStyle s) {
    bits_ |= s;
    return *this;
  }
  constexpr TFontStyles& operator>>(TFontStyle s) {
    bits_ &= ~static_cast<unsigned>(s);
    return *this;
  }
  constexpr bool Contains(TFontStyle s) const { return (bits_ & s) != 0; }
  constexpr unsigned Bits() const { return bits_; }
  friend constexpr TFontStyles operator|(TFontStyles a, TFontStyles b) {
    TFontStyles r;
    r.bits_ = a.bits_ | b.bits_;
    return r;
  }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

 private:
  unsigned bits_ = 0;
};

// The framework's font object. Size is in points at 96 pixels per inch; Height in pixels
// (negative: character height, as the framework stores it). Every change calls OnChange.
class TFont {
 public:
  TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  static constexpr int PixelsPerInch = 96;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  // Points: -Height × 72 / 96, rounded.
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int pixels);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);

  // Copies every property (and the realised handle) of another font; one OnChange.
  void Assign(const TFont& other);

  // The realised font for the current properties, made on first use. A handle set with
  // SetHandle is kept (with its escapement) until a property changes.
  HFONT Handle() const;
  // Adopts a realised font: name, height, style and character set are taken from its
  // description; the font keeps this handle for drawing.
  void SetHandle(HFONT font);

  std::function<void()> OnChange;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TFontStyles style_;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
  mutable HFONT handle_;
};
