/*
 * Holds a font's properties and makes the realised handle from them on demand. A change to
 * anything the handle depends on drops it, and the next request builds a new one; a colour change
 * keeps it. Setting a property to its present value does nothing, so OnChange is not called.
 */
#include "platform/graphics/font.h"

#include <cstdlib>

namespace {

// Rounded a × b / c, halves away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  // Doubling both sides adds the half in whole numbers: 8 × 96 / 72 becomes (1536 + 72) / 144 =
  // 11.
  const long long q =
      (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(static_cast<long long>(c)));
  return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

}  // namespace

TFont::TFont() = default;

void TFont::Changed() {
  // The handle goes before the callback, so a listener that asks for it gets the new font.
  handle_.reset();
  if (OnChange) OnChange();
}

void TFont::SetName(const std::string& name) {
  if (name.empty() || name == name_) return;
  name_ = name;
  Changed();
}

int TFont::Size() const { return -MulDiv(height_, 72, PixelsPerInch); }

void TFont::SetSize(int points) { SetHeight(-MulDiv(points, PixelsPerInch, 72)); }

void TFont::SetHeight(int pixels) {
  if (pixels == height_) return;
  height_ = pixels;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  // The colour is not part of the realised font: keep the handle.
  if (OnChange) OnChange();
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::Assign(const TFont& other) {
  if (&other == this) return;
  name_ = other.name_;
  height_ = other.height_;
  style_ = other.style_;
  color_ = other.color_;
  charset_ = other.charset_;
  // Sharing the handle also carries over an escapement, which no property holds.
  handle_ = other.handle_;
  if (OnChange) OnChange();
}

HFONT TFont::Handle() const {
  if (!handle_) {
    LOGFONT lf;
    lf.lfHeight = height_;
    lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = style_.Contains(fsItalic);
    lf.lfUnderline = style_.Contains(fsUnderline);
    lf.lfStrikeOut = style_.Contains(fsStrikeOut);
    lf.lfCharSet = charset_;
    lf.lfFaceName = name_;
    handle_ = CreateFontIndirect(lf);
  }
  return handle_;
}

void TFont::SetHandle(HFONT font) {
  if (!font) return;
  const LOGFONT& lf = GetLogFont(font);
  name_ = lf.lfFaceName;
  height_ = lf.lfHeight;
  TFontStyles style;
  // Only bold or not is kept: 500 reads as normal, and 600 would be rebuilt as 700 after a later
  // property change.
  if (lf.lfWeight >= 600) style << fsBold;
  if (lf.lfItalic) style << fsItalic;
  if (lf.lfUnderline) style << fsUnderline;
  if (lf.lfStrikeOut) style << fsStrikeOut;
  style_ = style;
  charset_ = lf.lfCharSet;
  // Changed() would drop the handle just adopted, so OnChange is called directly.
  handle_ = std::move(font);
  if (OnChange) OnChange();
}
