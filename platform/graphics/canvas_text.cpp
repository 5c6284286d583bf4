// The canvas's text: measuring, single lines (TextOut, TextRect) and formatted text (DrawText),
// all through the font's realised handle, its escapement included.
#include <algorithm>

#include "platform/core/text.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/canvas_blit.h"
#include "platform/graphics/text_layout.h"
#include "platform/graphics/text_painter.h"
#include "platform/graphics/text_shaper.h"

namespace {

using kvgraphics::CanvasScope;
using kvgraphics::RealizedFont;

// Control characters are not drawn (TextOut shows no glyph for them).
std::u32string Drawable(std::string_view utf8) {
  // TextExtent, TextOut and TextRect all filter through here, so a measured width matches what is
  // drawn. Tabs and line breaks go as well: "a", tab, "b" is shaped as "ab". DrawText hands its
  // text to the layout unfiltered.
  std::u32string out;
  for (char32_t c : kvplatform::Utf8ToUtf32(utf8))
    if (c >= 0x20) out.push_back(c);
  return out;
}

// The background colour is read only when opaque is set.
struct LineStyle {
  TRgb color;
  bool opaque = false;
  TRgb background;
  int underline = -1;  // one character underlined (an accelerator), or -1
};

// Draws one line with its cell's top-left at canvas (x, y).
void PaintLine(CanvasScope& scope, const RECT& clip, const RealizedFont& font, double x, double y,
               std::u32string_view text, const LineStyle& style) {
  // The caller must hold TextLock() and have the scope open. Everything below is placed relative
  // to the line's own start and turned by the escapement, so lines and background follow slanted
  // text.
  const kvgraphics::ShapedLine line = kvgraphics::ShapeLine(font, text);
  kvgraphics::LinePlacement at;
  at.pixels = &scope.Pixels();
  at.clip = clip;
  // Only the position is moved by the origin; the clip arrives in raster coordinates already.
  at.x = x + scope.Origin().x;
  at.y = y + scope.Origin().y;
  at.escapement = font.Escapement();
  // The background has to go down before the glyphs, or it would cover them.
  if (style.opaque)
    scope.Changed(
        kvgraphics::FillLineRect(at, 0, 0, line.advance, font.Height(), style.background));
  scope.Changed(kvgraphics::PaintGlyphs(at, font, line, style.color));
  const double thick = font.LineThickness();
  // The ascent is the baseline's distance from the cell's top. The underline adds its offset and
  // the strike-out subtracts its own: with an ascent of 12 and offsets of 2 and 4 they start at 14
  // and 8.
  const double under = font.Ascent() + font.UnderlineOffset();
  if (font.Log().lfUnderline)
    scope.Changed(kvgraphics::FillLineRect(at, 0, under, line.advance, under + thick, style.color));
  if (font.Log().lfStrikeOut) {
    const double strike = font.Ascent() - font.StrikeOutOffset();
    scope.Changed(
        kvgraphics::FillLineRect(at, 0, strike, line.advance, strike + thick, style.color));
  }
  // The index counts UTF-32 characters of this piece. The right edge is the next character's
  // start, so for the last character the entry at text.size() is read.
  if (style.underline >= 0 && style.underline < static_cast<int>(text.size()))
    scope.Changed(kvgraphics::FillLineRect(at, line.charStart[style.underline], under,
                                           line.charStart[style.underline + 1], under + thick,
                                           style.color));
}

}  // namespace

TSize TCanvas::TextExtent(std::string_view text) {
  // The local handle keeps the realised font alive while it is shaped. No target is needed to
  // measure.
  const HFONT font = font_->Handle();
  std::lock_guard lock(kvgraphics::TextLock());
  return {kvgraphics::ShapeLine(*font, Drawable(text)).advance, font->Height()};
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  if (!target_) return;
  const HFONT font = font_->Handle();
  // The target is opened before the text lock is taken; each drawing method keeps this order so
  // that two threads cannot each hold what the other waits for.
  CanvasScope scope(*target_);
  LineStyle style;
  style.color = ColorToRgb(font_->Color());
  style.opaque = bkMode_ == OPAQUE || (bkMode_ == 0 && brush_->Style() == bsSolid);
  style.background = ColorToRgb(brush_->Color());
  std::lock_guard lock(kvgraphics::TextLock());
  PaintLine(scope, scope.Clip(), *font, x, y, Drawable(text), style);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, std::string_view text) {
  if (!target_) return;
  const HFONT font = font_->Handle();
  CanvasScope scope(*target_);
  const RECT clip = scope.ToRaster(rect);
  const bool opaque = bkMode_ == OPAQUE || (bkMode_ == 0 && brush_->Style() == bsSolid);
  // The whole clipped rectangle is filled, not just the line's cell. It is in raster coordinates
  // already, so no origin is added.
  if (opaque) {
    const TRgb bg = ColorToRgb(brush_->Color());
    kvgraphics::LinePlacement at;
    at.pixels = &scope.Pixels();
    at.clip = clip;
    scope.Changed(kvgraphics::FillLineRect(at, clip.left, clip.top, clip.right, clip.bottom, bg));
  }
  // The style stays non-opaque because the background has been filled above.
  LineStyle style;
  style.color = ColorToRgb(font_->Color());
  std::lock_guard lock(kvgraphics::TextLock());
  PaintLine(scope, clip, *font, x, y, Drawable(text), style);
}

int TCanvas::DrawText(std::string_view text, TRect& rect, UINT format) {
  const HFONT font = font_->Handle();
  kvgraphics::TTextLayout layout;
  {
    // This lock ends with the block. The mutex is not recursive, so holding it until the second
    // lock below would deadlock, and the target must be opened in between.
    std::lock_guard lock(kvgraphics::TextLock());
    // Pieces are measured by the same shaping that paints them, so the layout's widths agree with
    // the drawn text.
    const kvgraphics::TextMeasure measure = [&](std::u32string_view piece) {
      return kvgraphics::ShapeLine(*font, piece).advance;
    };
    layout = kvgraphics::LayoutText(kvplatform::Utf8ToUtf32(text), rect, format, font->Height(),
                                    8 * font->AveCharWidth(), measure);
  }
  // This comes before the target check, so a canvas without a target can still calculate. Left and
  // top stay: with left 10 and a width of 50, right becomes 60.
  if (format & DT_CALCRECT) {
    rect.Right = rect.Left + layout.width;
    rect.Bottom = rect.Top + layout.height;
    return layout.height;
  }
  if (!target_) return layout.height;
  // The target's access comes before the text lock, as in TextOut.
  CanvasScope scope(*target_);
  const RECT clip = (format & DT_NOCLIP) ? scope.Clip() : scope.ToRaster(rect);
  LineStyle style;
  style.color = ColorToRgb(font_->Color());
  style.opaque = bkMode_ == OPAQUE || (bkMode_ == 0 && brush_->Style() == bsSolid);
  style.background = ColorToRgb(brush_->Color());
  kvgraphics::LinePlacement turn;  // turns piece offsets along the line
  turn.escapement = font->Escapement();
  std::lock_guard lock(kvgraphics::TextLock());
  for (const kvgraphics::TextLine& line : layout.lines) {
    for (const kvgraphics::TextPiece& piece : line.pieces) {
      double px = 0, py = 0;
      // A piece's offset runs along the line, so it is turned into x and y steps: at escapement
      // 2700 an offset of 20 moves the piece about 20 down and not across.
      turn.Map(piece.offset, 0, px, py);
      // A copy per piece keeps one piece's underline from reaching the next.
      LineStyle pieceStyle = style;
      pieceStyle.underline = piece.underline;
      PaintLine(scope, clip, *font, line.x + px, line.y + py, piece.text, pieceStyle);
    }
  }
  return layout.height;
}

int TCanvas::DrawText(std::string_view text, RECT& rect, UINT format) {
  TRect r(rect);
  const int height = DrawText(text, r, format);
  // Writing back carries the DT_CALCRECT result to the caller.
  rect = r;
  return height;
}

int DrawText(TCanvas* canvas, std::string_view text, RECT* rect, UINT format) {
  if (!canvas || !rect) return 0;
  return canvas->DrawText(text, *rect, format);
}

bool GetTextExtentPoint32(TCanvas* canvas, std::string_view text, SIZE* size) {
  // On a null argument nothing is measured and the size is left as it was.
  if (!canvas || !size) return false;
  const TSize s = canvas->TextExtent(text);
  *size = {s.cx, s.cy};
  return true;
}
