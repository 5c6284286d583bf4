// The framework's label: a caption drawn with the control's font, one line or word-wrapped,
// aligned left, centred or right and laid out at the top, centre or bottom of the control;
// opaque (filled with Color first) or transparent; sizing itself to its text while AutoSize.
#pragma once

#include <string>

#include "platform/ui/forms/control.h"

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner);
  ~TCustomLabel() override;

  bool AutoSize() const { return autoSize_; }
  virtual void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  // A transparent label paints only its text; an opaque one fills its area with Color first.
  bool Transparent() const { return !controlStyle_.Contains(csOpaque); }
  void SetTransparent(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  // With ShowAccelChar an ampersand marks the next letter (underlined); "&&" writes one.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  TControl* FocusControl = nullptr;

  void Paint() override;
  // Resizes the control to its caption (while AutoSize, and not while being read); a
  // right-aligned label keeps its right edge, a word-wrapped one its width.
  virtual void AdjustBounds();
  void EndReading() override;

 protected:
  // The text the label shows.
  virtual std::string GetLabelText() const { return Caption(); }
  // Draws (or with DT_CALCRECT measures) the text in `rect` with the control's font; a disabled
  // label draws it twice, in the highlight colour one pixel down-right, then in the shadow colour.
  virtual void DoDrawText(TRect& rect, UINT flags);
  void TextChanged() override;
  void FontChanged() override;

 private:
  UINT AlignmentFlag() const;

  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  TCanvas* textCanvas_ = nullptr;  // the canvas DoDrawText works on (a measuring one while sizing)
  std::unique_ptr<TCanvas> measure_;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};
