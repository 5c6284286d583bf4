/*
 * Keeps a tree of controls whose positions are relative to their parents, and passes changes
 * through it in both directions. A property setter stores the value and calls a virtual reaction,
 * which by default marks the control's rectangle for repainting; that request climbs to the form,
 * which owns the window. Font and colour changes run down instead, from a holder to those children
 * that still follow their parent. Parent and child point at each other without owning, so
 * SetParent and the destructors must keep both sides in step.
 */
#include "platform/ui/forms/control.h"

#include <algorithm>

#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/menu.h"
#include "platform/ui/forms/window_target.h"

// A change made straight on the font object reaches the control through this handler, so the
// control needs no font setter.
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>()) {
  font_->OnChange = [this] { DefaultFontChanged(); };
}

// Without a bar find returns npos, and substr then yields the whole text. "Open|Open a file" gives
// "Open" here and "Open a file" from GetLongHint.
std::string GetShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

std::string GetLongHint(const std::string& hint) {
  const auto bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// The state flag comes first because Invalidate tests it and then asks for no repainting. After
// that the application, the menu and the parent drop their pointers to this control.
TControl::~TControl() {
  componentState_ << csDestroying;
  Application->HintControlGone(this);
  if (popupMenu_) popupMenu_->RemoveUser(this);
  if (parent_) parent_->RemoveControl(this);
}

// RemoveControl only takes the control out of the old parent's list. The old place must be
// invalidated before that, while parent_ still leads to the form. The font and colour updates read
// parent_, so they come after it is set.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    Invalidate();
    parent_->RemoveControl(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    ParentFontChanged();
    ParentColorChanged();
    Invalidate();
  }
}

// Invalidate works from the current bounds, so it is called once for the place being left and once
// for the new one.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  Invalidate();
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  Invalidate();
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  // Either way the place must be repainted: shown, or uncovered.
  visible_ = true;
  // Invalidate ignores a hidden control, so the flag is held true for this call and gets its real
  // value afterwards.
  Invalidate();
  visible_ = value;
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  EnabledChanged();
}

void TControl::SetCaption(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  TextChanged();
}

// Setting a colour stops the control following its parent, even when the colour equals the present
// one.
void TControl::SetColor(TColor color) {
  parentColor_ = false;
  if (color == color_) return;
  color_ = color;
  ColorChanged();
}

void TControl::SetParentColor(bool value) {
  if (value == parentColor_) return;
  parentColor_ = value;
  if (value) ParentColorChanged();
}

void TControl::SetParentFont(bool value) {
  if (value == parentFont_) return;
  parentFont_ = value;
  if (value) ParentFontChanged();
}

void TControl::EndReading() { componentState_ >> csReading >> csLoading; }

// Runs on a change of the font, including the one ParentFontChanged makes, which is why that
// method sets the flag again.
void TControl::DefaultFontChanged() {
  parentFont_ = false;
  FontChanged();
}

void TControl::FontChanged() { Invalidate(); }

void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  font_->Assign(*parent_->Font());  // its change handler clears the flag: it still follows
  parentFont_ = true;
}

// In a control that holds others, ColorChanged calls this for each child, so a colour travels down
// the tree until it meets a control that has its own colour or already shows the new one.
void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  if (color_ != parent_->Color()) {
    color_ = parent_->Color();
    ColorChanged();
  }
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c) {
    if (auto* form = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(form);
    c = c->parent_;
  }
  return nullptr;
}

// Adds up the offsets of the control and its ancestors, stopping before the form, whose own
// position is not part of its client coordinates. An 80 by 20 control at (10, 5) in a panel at
// (100, 50) gives (110, 55, 190, 75).
TRect TControl::ClientRectInForm() const {
  TRect r = ClientRect();
  for (const TControl* c = this; c && !dynamic_cast<const TCustomForm*>(c); c = c->parent_)
    r.Offset(c->left_, c->top_);
  return r;
}

void TControl::InvalidateFormRect(const TRect& rect) const {
  if (TCustomForm* form = ParentForm()) form->InvalidateClient(rect);
}

// Only the control's own visible_ is tested here, not that of its ancestors. Without a parent
// there is no place to repaint.
void TControl::Invalidate() {
  if (!visible_ || !parent_ || componentState_.Contains(csDestroying)) return;
  InvalidateFormRect(ClientRectInForm());
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::Update() {
  if (TCustomForm* form = ParentForm()) form->Update();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  if (handled) return true;
  // A negative delta picks the down handler, so -120 raises OnMouseWheelDown. A delta of 0 raises
  // neither, and the result stays false.
  const TMouseWheelUpDownEvent& upDown = wheelDelta < 0 ? OnMouseWheelDown : OnMouseWheelUp;
  if (upDown && wheelDelta != 0) upDown(this, shift, mousePos, handled);
  return handled;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// The question climbs through parents as long as each one follows its own; the first that does
// not, or has no parent, answers with its stored flag.
bool TControl::ShowHint() const {
  return parentShowHint_ && parent_ ? parent_->ShowHint() : showHint_;
}

void TControl::SetShowHint(bool value) {
  showHint_ = value;
  parentShowHint_ = false;
}

// The menu is told who uses it, so the old one must forget this control before the pointer
// changes. The destructor signs off in the same way.
void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (popupMenu_) popupMenu_->RemoveUser(this);
  popupMenu_ = menu;
  if (popupMenu_) popupMenu_->AddUser(this);
}

bool TControl::DoContextPopup(TPoint pos) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, pos, handled);
  if (handled) return true;
  if (!popupMenu_ || !popupMenu_->AutoPopup) return false;
  // A negative coordinate means there is no pointer position, so the menu opens at the middle:
  // (60, 10) for a control of 121 by 21.
  if (pos.x < 0 || pos.y < 0) pos = TPoint(Width() / 2, Height() / 2);  // from the keyboard
  popupMenu_->Popup(*this, pos.x, pos.y);
  return true;
}

std::string TControl::HintAt(TPoint, TRect& area) const {
  area = ClientRect();
  return hint_;
}

bool TControl::Focused() const {
  const TCustomForm* form = ParentForm();
  return form && form->ActiveControl() == this;
}

// The control and its ancestors up to and including the form must be visible and enabled. A chain
// that ends without a form gives false.
bool TControl::CanFocus() const {
  if (!tabStop_) return false;
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
    if (dynamic_cast<const TCustomForm*>(c)) return true;
  }
  return false;
}

void TControl::SetFocus() {
  if (TCustomForm* form = ParentForm(); form && CanFocus()) form->SetActiveControl(this);
}

void TControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TControl::Composition(const std::string&, int) {}

void TControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), target_(std::make_unique<kvplatform::ui::WindowTarget>(*this)) {}

// Defined here because the header only forward-declares WindowTarget, and deleting it needs the
// complete type.
TGraphicControl::~TGraphicControl() = default;

// The canvas is made on first use and draws through target_, which must outlive it.
TCanvas* TGraphicControl::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(target_.get());
  return canvas_.get();
}

// ---------------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Children are not deleted here. Clearing their parent_ keeps a child that lives longer from
// calling RemoveControl on a holder that is gone.
TWinControl::~TWinControl() {
  componentState_ << csDestroying;
  for (TControl* c : controls_) c->parent_ = nullptr;
}

void TWinControl::InsertControl(TControl* control) { controls_.push_back(control); }

void TWinControl::RemoveControl(TControl* control) { std::erase(controls_, control); }

// Searches from the end of the list, since the last child is painted on top. A hidden or disabled
// child is passed over, so the point can fall to one beneath it.
TControl* TWinControl::ControlAtPos(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && c->Enabled() && c->BoundsRect().Contains(x, y)) return c;
  }
  return nullptr;
}

HWND TWinControl::Handle() {
  TCustomForm* form = ParentForm();
  // Testing for this keeps the base version from calling itself when the control is the form.
  return form && form != this ? form->Handle() : nullptr;
}

bool TWinControl::HandleAllocated() const {
  TCustomForm* form = ParentForm();
  return form && form->WindowAllocated();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* c : controls_) c->ParentColorChanged();
}

// A child that holds others gets the common part of both rectangles, moved into its own
// coordinates. With area (0, 0, 100, 100) and a child of 200 by 20 at (30, 40), the common part is
// (30, 40, 100, 60) and the child receives (0, 0, 70, 20).
void TWinControl::PaintControls(const TRect& area) {
  for (TControl* c : controls_) {
    if (!c->Visible()) continue;
    const TRect bounds = c->BoundsRect();
    if (IntersectRect(bounds, area).IsEmpty()) continue;
    if (auto* graphic = dynamic_cast<TGraphicControl*>(c)) {
      graphic->Paint();
    } else if (auto* win = dynamic_cast<TWinControl*>(c)) {
      TRect inner = IntersectRect(bounds, area);
      inner.Offset(-bounds.Left, -bounds.Top);
      win->PaintControls(inner);
    }
  }
}
