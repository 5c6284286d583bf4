/*
 * Paints and sizes a caption. Setters store a property and then call Invalidate, AdjustBounds or
 * both, depending on whether the look, the measured size or both can change. Measuring and
 * painting share DoDrawText, which works on textCanvas_ while that is set and on the control's own
 * canvas otherwise.
 */
#include "platform/ui/forms/label.h"

#include <algorithm>

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Transparent() is read from csOpaque, not from a field of its own, so a new label starts
  // opaque.
  controlStyle_ << csOpaque << csReplicatable;
  SetBounds(0, 0, 65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TCustomLabel::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  // Switching AutoSize off changes nothing here: AdjustBounds returns at once and the last size
  // stays.
  AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetTransparent(bool value) {
  if (value == Transparent()) return;
  if (value) controlStyle_ >> csOpaque;
  else controlStyle_ << csOpaque;
  Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout value) {
  if (value == layout_) return;
  layout_ = value;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool value) {
  if (value == showAccelChar_) return;
  showAccelChar_ = value;
  Invalidate();
}

void TCustomLabel::TextChanged() {
  Invalidate();
  AdjustBounds();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

void TCustomLabel::EndReading() {
  TGraphicControl::EndReading();
  // AdjustBounds does nothing while csReading is set, so the sizing skipped during reading is made
  // up here, after the base call.
  AdjustBounds();
}

UINT TCustomLabel::AlignmentFlag() const {
  switch (alignment_) {
    case taRightJustify: return DT_RIGHT;
    case taCenter: return DT_CENTER;
    default: return DT_LEFT;
  }
}

void TCustomLabel::DoDrawText(TRect& rect, UINT flags) {
  TCanvas& canvas = textCanvas_ ? *textCanvas_ : *Canvas();
  std::string text = GetLabelText();
  // An empty caption still measures one line high.
  if ((flags & DT_CALCRECT) && (text.empty() || (showAccelChar_ && text == "&"))) text += ' ';
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  canvas.Font()->Assign(*Font());
  if (!Enabled()) {
    rect.Offset(1, 1);
    canvas.Font()->SetColor(clBtnHighlight);
    canvas.DrawText(text, rect, flags);
    rect.Offset(-1, -1);
    canvas.Font()->SetColor(clBtnShadow);
  }
  canvas.DrawText(text, rect, flags);
}

void TCustomLabel::Paint() {
  TCanvas* canvas = Canvas();
  if (!Transparent()) {
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(ClientRect());
  }
  canvas->Brush()->SetStyle(bsClear);
  TRect rect = ClientRect();
  const UINT style = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0) | AlignmentFlag();
  if (layout_ != tlTop) {
    TRect calc = rect;
    DoDrawText(calc, style | DT_CALCRECT);
    // With a height of 40 and text 16 high, 24 is free: bottom layout moves the text down 24,
    // centre layout 12. Text taller than the control makes this negative and moves it up.
    const int free = Height() - calc.Bottom;
    rect.Offset(0, layout_ == tlBottom ? free : free / 2);
  }
  DoDrawText(rect, style);
}

void TCustomLabel::AdjustBounds() {
  if (componentState_.Contains(csReading) || !autoSize_) return;
  // Measured apart from the window, which may not exist yet.
  if (!measure_) measure_ = std::make_unique<TCanvas>();
  TRect rect = ClientRect();
  textCanvas_ = measure_.get();
  DoDrawText(rect, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
  // Must be cleared again, or the next Paint would draw on the measuring canvas.
  textCanvas_ = nullptr;
  // A word-wrapped label keeps its width, the width it wraps at, and follows its text in
  // height: taking the width of the widest line would make every later, longer caption wrap
  // within the width of an earlier, shorter one.
  const int width = wordWrap_ ? std::max(Width(), rect.Right) : rect.Right;
  int x = Left();
  // Left 10 and width 65 shrinking to 45 gives x = 30, so the right edge stays at 75.
  if (alignment_ == taRightJustify) x += Width() - width;
  SetBounds(x, Top(), width, rect.Bottom);
}
