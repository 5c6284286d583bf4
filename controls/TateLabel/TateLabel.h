// TTateLabel: a label that can write its caption vertically, top to bottom in one column, as
// Japanese is written (Tategaki). It draws with its font turned to a 270-degree escapement; a
// vertical face (a name beginning with "@") makes the characters stand upright in the column.
// The caption is always one line; AutoSize makes the control the column's width and height.
#pragma once

#include "platform/ui/forms/label.h"

class TTateLabel : public TCustomLabel {
 public:
  explicit TTateLabel(TComponent* AOwner);
  ~TTateLabel() override;

  bool Tategaki() const { return FTategaki; }
  void SetTategaki(bool Value);
  // The control's own flag (true at first); it shadows the base label's.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) override;

  void Paint() override;
  // Sizes the control to the caption as measured with the drawing font, (column height ×
  // column width) when vertical; repaints in every case.
  void AdjustBounds() override;

 protected:
  // Rebuilds the drawing font: the control's font with an escapement of 270 degrees when
  // vertical, 0 otherwise.
  void TateFontSakusei();
  // The DrawText flags for Alignment and Layout, and the move of `Rect` that puts a vertical
  // column where those flags would put a horizontal line.
  void OffsetText(TRect& Rect, UINT& HFlags, UINT& VFlags);
  // The handler on Font's change event.
  using TCustomLabel::FontChanged;
  void FontChanged(TObject* Sender);

 private:
  SIZE MeasureCaption();

  bool FTategaki = false;
  bool FAutoSize = true;
};

namespace TateLabel {
// Puts TTateLabel on the palette page "Standard".
void Register();
}  // namespace TateLabel
