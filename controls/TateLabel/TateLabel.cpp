/*
 * Draws a one-line caption level or turned, using a font built on the canvas rather than the
 * control's own. Changes of direction or font first rebuild that canvas font in TateFontSakusei
 * and then call AdjustBounds, which measures with it, so this order must stay. Paint draws with
 * the font it finds on the canvas and relies on OffsetText to place the turned text.
 */
#include "controls/TateLabel/TateLabel.h"

#include "platform/core/component.h"

TTateLabel::TTateLabel(TComponent* AOwner) : TCustomLabel(AOwner) {
  Font()->OnChange = [this] { FontChanged(this); };
  controlStyle_ << csOpaque << csReplicatable;
  SetWidth(56);
  SetHeight(12);
  FTategaki = false;
  FAutoSize = true;
}

// The handler captures this object, so it is detached before the base part is destroyed.
TTateLabel::~TTateLabel() { Font()->OnChange = nullptr; }

void TTateLabel::TateFontSakusei() {
  TFont* canvasFont = Canvas()->Font();
  canvasFont->Assign(*Font());
  // Only the escapement is replaced; face, height and weight come from the assigned font. The unit
  // is a tenth of a degree, so 2700 is 270 degrees.
  LOGFONT lf;
  GetObject(canvasFont->Handle(), &lf);
  lf.lfEscapement = FTategaki ? 2700 : 0;
  canvasFont->SetHandle(CreateFontIndirect(lf));
}

void TTateLabel::SetTategaki(bool Value) {
  FTategaki = Value;
  TateFontSakusei();
  AdjustBounds();
}

void TTateLabel::FontChanged(TObject*) {
  // A font set on the label itself must no longer follow the parent's.
  SetParentFont(false);
  TateFontSakusei();
  AdjustBounds();
}

void TTateLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

SIZE TTateLabel::MeasureCaption() {
  SIZE extent{};
  GetTextExtentPoint32(Canvas(), Caption(), &extent);
  return extent;
}

void TTateLabel::AdjustBounds() {
  // While the component is being read from its stream the size is left alone.
  if (!ComponentState().Contains(csReading) && FAutoSize) {
    const SIZE extent = MeasureCaption();
    if (FTategaki) {
      // A caption 60 wide and 12 high makes a control 12 wide and 60 high.
      SetWidth(extent.cy);
      SetHeight(extent.cx);
    } else {
      SetWidth(extent.cx);
      SetHeight(extent.cy);
    }
  }
  Invalidate();
}

void TTateLabel::OffsetText(TRect& Rect, UINT& HFlags, UINT& VFlags) {
  const SIZE extent = MeasureCaption();
  const int cx = extent.cx, cy = extent.cy;
  // Turned text hangs to the left of its starting point and runs down. With cx = 60 and cy = 12,
  // left alignment moves the start 12 right so the column covers 0 to 12; bottom layout moves it
  // up by 48 so the column ends at the lower edge.
  int dx = 0, dy = 0;
  switch (Alignment()) {
    case taLeftJustify:
      HFlags = DT_LEFT;
      dx = cy;
      break;
    case taRightJustify:
      HFlags = DT_RIGHT;
      dx = cx;
      break;
    case taCenter:
      HFlags = DT_CENTER;
      dx = (cx + cy) / 2;
      break;
  }
  switch (Layout()) {
    case tlTop:
      VFlags = DT_TOP;
      dy = 0;
      break;
    case tlCenter:
      VFlags = DT_VCENTER;
      dy = (cy - cx) / 2;
      break;
    case tlBottom:
      VFlags = DT_BOTTOM;
      dy = cy - cx;
      break;
  }
  if (FTategaki) Rect.Offset(dx, dy);
}

void TTateLabel::Paint() {
  TCanvas* canvas = Canvas();
  TRect rect(0, 0, Width(), Height());
  if (!Transparent()) {
    canvas->Brush()->SetColor(Color());
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(rect);
  }
  canvas->Brush()->SetStyle(bsClear);
  UINT h = 0, v = 0;
  OffsetText(rect, h, v);
  // The moved rectangle no longer encloses the column, so clipping to it would cut the text away.
  // DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE.
  const UINT flags = h + v + DT_NOCLIP + DT_EXPANDTABS + DT_SINGLELINE;
  const std::string text = GetLabelText();
  const std::string_view upToZero(text.c_str());
  // A colour change must not drop the turned font, so the handle is put back after it.
  auto setColour = [canvas](TColor colour) {
    const HFONT turned = canvas->Font()->Handle();
    canvas->Font()->SetColor(colour);
    canvas->Font()->SetHandle(turned);
  };
  if (!Enabled()) {
    // Disabled text is drawn twice: a highlight copy one pixel right and down, then the shadow
    // copy over it from the shared call below.
    rect.Offset(1, 1);
    setColour(clBtnHighlight);
    canvas->DrawText(upToZero, rect, flags);
    rect.Offset(-1, -1);
    setColour(clBtnShadow);
  } else {
    setColour(Font()->Color());
  }
  canvas->DrawText(upToZero, rect, flags);
}

namespace TateLabel {
void Register() { kvplatform::RegisterComponents("Standard", {"TTateLabel"}); }
}  // namespace TateLabel
