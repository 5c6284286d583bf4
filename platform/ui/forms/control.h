// The framework's controls: TControl (position, size, visibility, colour, font, events),
// TGraphicControl (a control without a window of its own that paints on its parent's window
// through a canvas) and TWinControl (a control that holds others). Child controls paint in
// creation order, so a later one lies above an earlier one where they overlap.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/wintypes.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

using TObject = TComponent;
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TShiftStateFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
// A set of TShiftStateFlag, written as TShiftState() << ssShift.
class TShiftState {
 public:
  constexpr TShiftState() = default;
  constexpr TShiftState(TShiftStateFlag f) : bits_(f) {}
  constexpr TShiftState& operator<<(TShiftStateFlag f) {
    bits_ |= f;
    return *this;
  }
  constexpr bool Contains(TShiftStateFlag f) const { return (bits_ & f) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TShiftState, TShiftState) = default;

 private:
  unsigned bits_ = 0;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// The wheel turned by WheelDelta (120 a notch; more than 0: away from the user) with the pointer
// at MousePos (the control's client coordinates). A handler that sets Handled stops it there.
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta,
                                            TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;

// The parts of a hint "short|long": the tooltip's text and the longer one for a status line
// (both the whole text when it has no bar).
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);
// A typed character (a code point; control characters 1-26 for Ctrl+A-Z, 8 Backspace, 13 Enter,
// 27 Escape). A handler that sets Key to 0 stops it.
using TKeyPressEvent = std::function<void(TObject* Sender, char32_t& Key)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

enum TControlStyleFlag : unsigned {
  csAcceptsControls = 1,
  csCaptureMouse = 2,
  csClickEvents = 4,
  csOpaque = 8,
  csReplicatable = 16,
  csSetCaption = 32
};
// Component states the framework tracks (csReading while properties come from a form stream).
enum TComponentStateFlag : unsigned {
  csLoading = 1,
  csReading = 2,
  csDesigning = 4,
  csDestroying = 8
};

template <class Flag>
class FlagSet {
 public:
  constexpr FlagSet() = default;
  constexpr FlagSet(Flag f) : bits_(f) {}
  constexpr FlagSet& operator<<(Flag f) {
    bits_ |= f;
    return *this;
  }
  constexpr FlagSet& operator>>(Flag f) {
    bits_ &= ~static_cast<unsigned>(f);
    return *this;
  }
  constexpr bool Contains(Flag f) const { return (bits_ & f) != 0; }
  friend constexpr bool operator==(FlagSet, FlagSet) = default;

 private:
  unsigned bits_ = 0;
};
using TControlStyle = FlagSet<TControlStyleFlag>;
using TComponentState = FlagSet<TComponentStateFlag>;

class TWinControl;
class TCustomForm;
class TControl;
class TPopupMenu;

// Before a context menu opens for a control (MousePos in its client coordinates; -1, -1 when
// the keyboard asked); a handler that sets Handled stops it.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

namespace kvplatform::ui {
class WindowTarget;
}

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // Puts the control on a parent (at the top of its paint order) or takes it off (nullptr).
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Moves and sizes the control; the old and new places are repainted.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  // The control's text (a label's or form's caption).
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& text);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  TFont* Font() const { return font_.get(); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);

  // The tooltip shown when the pointer rests on the control ("short|long": the tooltip shows
  // the part before the bar). Shown while ShowHint is true and the application's ShowHint is;
  // a control without a hint shows its parent's. With ParentShowHint (the default; setting
  // ShowHint clears it) ShowHint is the parent's.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& text) { hint_ = text; }
  bool ShowHint() const;
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value) { parentShowHint_ = value; }
  // The context menu (null: the parent's, if it has one).
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TContextPopupEvent OnContextPopup;
  // A context menu asked for at `pos` (client coordinates): OnContextPopup, then the
  // PopupMenu. True when the request was taken (the framework then asks no parent).
  virtual bool DoContextPopup(TPoint pos);

  // The hint for a point of the control and the area (control coordinates) it holds in; a
  // control whose parts have hints of their own (the player's buttons) overrides it.
  virtual std::string HintAt(TPoint point, TRect& area) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align) { align_ = align; }

  TControlStyle ControlStyle() const { return controlStyle_; }
  void SetControlStyle(TControlStyle style) { controlStyle_ = style; }
  TComponentState ComponentState() const { return componentState_; }
  // Brackets the assignment of stored properties, as reading a form does: csReading meanwhile.
  void BeginReading() { componentState_ << csReading << csLoading; }
  virtual void EndReading();

  // Marks the control's area for repainting at the next paint message.
  virtual void Invalidate();
  // Repaints the control's area now.
  virtual void Repaint();
  void Refresh() { Repaint(); }
  // Paints whatever is marked for repainting in the control's window now.
  virtual void Update();

  // The form that holds this control (itself for a form), or null.
  TCustomForm* ParentForm() const;
  // This control's rectangle in its form's client coordinates.
  TRect ClientRectInForm() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;  // towards the user
  TMouseWheelUpDownEvent OnMouseWheelUp;

  // Mouse input in the control's coordinates (the framework calls these). The shift state
  // carries the buttons held (ssLeft, ssRight, ssMiddle): on a press its button is among them,
  // on a release it no longer is, and a move while a button is held is a drag, which goes on
  // reaching the control that was pressed.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void Click();
  // The wheel over the control: OnMouseWheel, then (not handled) OnMouseWheelUp or
  // OnMouseWheelDown. True when handled; the framework then offers it to the parents, up to
  // the form, until one handles it.
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);

  // Keyboard focus. A control with TabStop takes the focus when clicked or reached with Tab
  // (in TabOrder, then creation order); while it is its form's active control it receives the
  // form's keys and typed text.
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int value) { tabOrder_ = value; }
  bool Focused() const;
  // Makes this the active control of its form (when it can take the focus).
  void SetFocus();
  bool CanFocus() const;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // Keyboard input of the focused control (the framework calls these). KeyDown and KeyUp raise
  // OnKeyDown and OnKeyUp; KeyPress is the dynamic key-press handler: it raises OnKeyPress, and
  // a control that takes text acts on a key still not 0 afterwards.
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyUp(WORD& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  // The text an input method is composing (UTF-8), shown in place until it is committed (then
  // its characters arrive through KeyPress) or given up (an empty text). `caret` counts code
  // points from the start of the composition.
  virtual void Composition(const std::string& text, int caret);
  // The focus arrived or left.
  virtual void DoEnter();
  virtual void DoExit();

 protected:
  // The framework's reactions to a property change, called once the new value is stored; a
  // control overrides them to repaint or lay itself out again: text, font, colour, enabled.
  virtual void TextChanged() { Invalidate(); }
  virtual void FontChanged();
  virtual void ColorChanged() { Invalidate(); }
  virtual void EnabledChanged() { Invalidate(); }
  // The parent's font or colour changed (or a parent was set).
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();
  // The handler the framework installs on Font's change event.
  void DefaultFontChanged();
  // Invalidates `rect` of the form (form client coordinates).
  void InvalidateFormRect(const TRect& rect) const;

  TControlStyle controlStyle_;
  TComponentState componentState_;

 private:
  friend class TWinControl;

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  TColor color_ = clWindow;
  bool parentColor_ = true;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  TAlign align_ = alNone;
  std::string hint_;
  TPopupMenu* popupMenu_ = nullptr;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  bool tabStop_ = false;
  int tabOrder_ = -1;
};

// A control without a window of its own: it paints on its parent's window, through a canvas
// whose (0, 0) is the control's top-left corner and which draws only inside the control.
// Reading that canvas (CopyRect from it) reads what the window shows there.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;

  TCanvas* Canvas();
  // Paints the control (the framework calls this inside a paint message, clipped to the part
  // that needs it).
  virtual void Paint() {}

 private:
  std::unique_ptr<kvplatform::ui::WindowTarget> target_;
  std::unique_ptr<TCanvas> canvas_;
};

// A control that holds others.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(index); }
  // The topmost visible, enabled child at a client point, or null.
  TControl* ControlAtPos(int x, int y) const;

  // The window handle (a form's window, made on first use); a child's is its form's.
  virtual HWND Handle();
  bool HandleAllocated() const;

 protected:
  void FontChanged() override;
  void ColorChanged() override;
  // Paints the children that meet `area` (client coordinates), in order.
  void PaintControls(const TRect& area);

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;  // paint order: creation (insertion) order
};
