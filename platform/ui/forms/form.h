// Forms: top-level windows with a caption, a client area of an exact size below an optional
// menu bar, keyboard events and the activate and close protocol. A form paints its background
// colour, then its controls in creation order, then its menu bar (and an open menu) on top.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/forms/control.h"
#include "platform/ui/forms/menu.h"
#include "platform/ui/window_system.h"

namespace kvplatform::ui {
class MenuBar;
class WindowTarget;
}  // namespace kvplatform::ui

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIconFlag : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = FlagSet<TBorderIconFlag>;
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // The window title (UTF-8); the same text as Caption().
  void SetCaption(const std::string& text);

  // The client area is exactly this size; the menu bar, when there is one, lies above it, so
  // the window's Height is ClientHeight plus the bar's height.
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  TRect ClientRect() const override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons) { borderIcons_ = icons; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }

  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  // Height of the menu bar (0 without a menu).
  int MenuBarHeight() const;

  bool KeyPreview = false;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Shows the window (and makes it the active one).
  void Show();
  // Asks OnCloseQuery, then OnClose; the main form's closing terminates the application, any
  // other form is hidden (or destroyed later, for caFree).
  void Close();
  void SetVisible(bool value) override;
  bool Active() const { return active_; }

  // The control that has the keyboard focus (null: the form itself takes the keys).
  TControl* ActiveControl() const;
  void SetActiveControl(TControl* control);
  // Moves the focus to the next (or previous) control that can take it, in tab order.
  void SelectNext(bool forward);
  // While set, every key, character and mouse event of the form goes to this control alone
  // (an open context menu); the focus stays where it was.
  void SetInputCapture(TControl* control) { inputCapture_ = control; }

  // The form's own canvas: its client area.
  TCanvas* Canvas();

  HWND Handle() override;
  kvplatform::ui::NativeWindow* Window();
  bool WindowAllocated() const { return window_ != nullptr; }

  // Paints the background; the framework then paints the controls and the menu.
  virtual void Paint();

  void Invalidate() override;
  void Repaint() override;
  void Update() override;

  // Runs OnCreate; an exception from it is shown by the application and the form stays.
  void DoCreate();

  // -- The framework's side (message dispatch, paint messages) --
  // Adds a client rectangle to the area to repaint (full = the whole window).
  void InvalidateClient(const TRect& rect);
  void InvalidateWindow();
  bool NeedsPaint() const;
  // Paints what is marked and presents it; false when nothing needed painting.
  bool PaintPending();
  // Puts what canvases have drawn since the last round on the screen.
  void PresentDrawn();
  // A rectangle of window content (framebuffer coordinates) that canvases wrote.
  void MarkDrawn(const RECT& contentRect);
  // The area being painted (client coordinates), while a paint message runs.
  const std::optional<TRect>& PaintClip() const { return paintClip_; }
  // Input for this form's window.
  void HandleInput(const kvplatform::ui::InputEvent& event);
  // Key handling: the menu when it is open; else OnKeyDown (first, with KeyPreview, or alone
  // when no control has the focus), then the focused control (Tab moves the focus, keys that
  // type a control character reach its KeyPress), then the menu's shortcuts.
  void KeyDown(WORD& key, TShiftState shift) override;
  // Committed text: each character through the focused control's KeyPress.
  void TypeText(const std::string& utf8);
  // Mouse input at window content coordinates (the menu bar's rows included).
  void HandleMouseAt(kvplatform::ui::InputKind kind, int x, int y, int button = 1,
                     unsigned shift = 0, unsigned buttons = 0, int wheel = 0);

 protected:
  void TextChanged() override;
  // The form's window is a tooltip (see WindowOptions); before the window is made.
  void SetTooltipWindow(bool value) { tooltip_ = value; }

 private:
  void UpdateWindowSize();
  // The controls at a client point, the innermost first (empty: none there).
  std::vector<TControl*> ControlsAt(int cx, int cy) const;
  void Activate(bool active);
  // The wheel at a client point: offered to the control there, its parents, then the form.
  void MouseWheelAt(int cx, int cy, TShiftState shift, int wheel);
  // A context menu for `control` (or the form) at a client point, or from the keyboard
  // (cx, cy -1): offered to it, then its parents, then the form.
  void ContextPopup(TControl* control, int cx, int cy);
  void PaintMenu();

  std::unique_ptr<kvplatform::ui::NativeWindow> window_;
  std::unique_ptr<kvplatform::ui::MenuBar> menuBar_;
  std::unique_ptr<kvplatform::ui::WindowTarget> target_;
  std::unique_ptr<TCanvas> canvas_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = TBorderIcons() << biSystemMenu << biMinimize << biMaximize;
  TPosition position_ = poDesigned;
  bool tooltip_ = false;
  TMainMenu* menu_ = nullptr;
  int clientWidth_ = 0, clientHeight_ = 0;
  std::optional<TRect> invalid_;  // window content coordinates (the menu bar included)
  std::optional<TRect> drawn_;    // content written outside paint messages, not yet shown
  std::optional<TRect> paintClip_;
  bool active_ = false;
  TControl* mouseCapture_ = nullptr;
  TControl* activeControl_ = nullptr;
  TControl* inputCapture_ = nullptr;
};

// The form whose window this is, or null.
TCustomForm* FindFormOfWindow(const kvplatform::ui::NativeWindow* window);
// Every form that exists, in creation order.
const std::vector<TCustomForm*>& AllForms();

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};
