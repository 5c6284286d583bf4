#include "platform/ui/forms/form.h"

#include <algorithm>

#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/immortal.h"
#include "platform/core/text.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/menu_bar.h"
#include "platform/ui/forms/window_target.h"
#include "platform/ui/winuser.h"

namespace {

std::vector<TCustomForm*>& Forms() {
  static kvplatform::Immortal<std::vector<TCustomForm*>> forms;  // forms may die at exit
  return forms.get();
}

TShiftState ShiftOf(unsigned bits, unsigned buttons = 0) {
  using namespace kvplatform::ui;
  TShiftState s;
  if (bits & kShift) s << ssShift;
  if (bits & kCtrl) s << ssCtrl;
  if (bits & kAlt) s << ssAlt;
  if (buttons & kLeftButton) s << ssLeft;
  if (buttons & kRightButton) s << ssRight;
  if (buttons & kMiddleButton) s << ssMiddle;
  return s;
}

// The result is one bounding box, so it may cover pixels in neither input: {0,0,10,10} with
// {90,90,100,100} gives {0,0,100,100}. An absent or empty side adds nothing.
TRect Union(const std::optional<TRect>& a, const TRect& b) {
  if (!a || a->IsEmpty()) return b;
  if (b.IsEmpty()) return *a;
  return {std::min(a->Left, b.Left), std::min(a->Top, b.Top), std::max(a->Right, b.Right),
          std::max(a->Bottom, b.Bottom)};
}

}  // namespace

// WindowAllocated() must be tested first, because Window() creates a window for a form that has
// none.
TCustomForm* FindFormOfWindow(const kvplatform::ui::NativeWindow* window) {
  for (TCustomForm* form : Forms())
    if (form->WindowAllocated() && form->Window() == window) return form;
  return nullptr;
}

const std::vector<TCustomForm*>& AllForms() { return Forms(); }

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner), menuBar_(std::make_unique<kvplatform::ui::MenuBar>(*this)) {
  Forms().push_back(this);
  TControl::SetVisible(false);
  SetColor(clBtnFace);
  SetParentFont(false);
  // With no window and no menu yet, this only fills in the bounds and a 320 by 240 client size.
  TCustomForm::SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  componentState_ << csDestroying;
  // The menu is owned, so it dies later, in TComponent's destructor; its items' removal must
  // not call back into a form that is no longer one.
  if (menu_) menu_->OnChange = nullptr;
  menu_ = nullptr;
  // The handler runs while the form is still listed in AllForms() and its window still exists. A
  // std::exception is caught here because one that leaves a destructor ends the program.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (const std::exception& e) {
      Application->ShowException(e);
    }
  }
  Application->FormDestroyed(this);
  std::erase(Forms(), this);
  // The canvas draws through target_, which refers to this form, so it goes before the window
  // does.
  canvas_.reset();
  window_.reset();
}

void TCustomForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

void TCustomForm::SetCaption(const std::string& text) { TControl::SetCaption(text); }

void TCustomForm::TextChanged() {
  if (window_) window_->SetTitle(Caption());
}

// In full screen the bar takes no rows, so the value can change while the menu stays the same; ask
// again instead of keeping it.
int TCustomForm::MenuBarHeight() const {
  if (!menu_ || (window_ && window_->FullScreen())) return 0;
  return kvplatform::ui::MenuBar::kBarHeight;
}

// Keeps the client size and lets the outer height grow or shrink by the bar. The old menu's
// OnChange is cleared so that it no longer repaints this form.
void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  if (menu_) menu_->OnChange = nullptr;
  menuBar_->CloseMenu();
  menu_ = menu;
  if (menu_) menu_->OnChange = [this] { InvalidateWindow(); };
  TControl::SetBounds(Left(), Top(), clientWidth_, clientHeight_ + MenuBarHeight());
  UpdateWindowSize();
}

void TCustomForm::SetClientWidth(int width) { SetBounds(Left(), Top(), width, Height()); }

void TCustomForm::SetClientHeight(int height) {
  SetBounds(Left(), Top(), Width(), height + MenuBarHeight());
}

TRect TCustomForm::ClientRect() const { return {0, 0, clientWidth_, clientHeight_}; }

// The height passed in includes the menu bar. A height smaller than the bar gives a client height
// of 0, not a negative one.
void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  clientWidth_ = std::max(AWidth, 0);
  clientHeight_ = std::max(AHeight - MenuBarHeight(), 0);
  UpdateWindowSize();
}

void TCustomForm::UpdateWindowSize() {
  if (!window_) return;
  window_->SetClientTop(MenuBarHeight());
  window_->SetContentSize(clientWidth_, clientHeight_ + MenuBarHeight());
  InvalidateWindow();
}

kvplatform::ui::NativeWindow* TCustomForm::Window() {
  if (!window_) {
    kvplatform::ui::WindowOptions options;
    options.title = Caption();
    options.width = clientWidth_;
    options.height = clientHeight_ + MenuBarHeight();
    options.resizable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
    options.tooltip = tooltip_;
    // The system places poDefault and poDefaultPosOnly windows; the size is always the form's.
    if (position_ == poScreenCenter) {
      options.placement = kvplatform::ui::WindowPlacement::Centered;
    } else if (position_ == poDesigned || position_ == poDefaultSizeOnly) {
      options.placement = kvplatform::ui::WindowPlacement::At;
      options.position = {Left(), Top()};
    }
    auto& system = kvplatform::ui::WindowSystem::Get();
    if (kvplatform::ShouldFail("ui.CreateWindow"))
      throw Exception("Cannot create a window: refused");
    window_ = system.CreateWindow(options);
    window_->SetClientTop(MenuBarHeight());
    InvalidateWindow();
  }
  return window_.get();
}

HWND TCustomForm::Handle() { return Window()->Handle(); }

TCanvas* TCustomForm::Canvas() {
  if (!canvas_) {
    // The canvas keeps a plain pointer to the target, so the target is made first; as the earlier
    // member it is also destroyed after the canvas.
    target_ = std::make_unique<kvplatform::ui::WindowTarget>(*this);
    canvas_ = std::make_unique<TCanvas>(target_.get());
  }
  return canvas_.get();
}

void TCustomForm::Show() { SetVisible(true); }

void TCustomForm::SetVisible(bool value) {
  if (value == Visible()) return;
  TControl::SetVisible(value);
  if (value) {
    Window()->Show();
    InvalidateWindow();
    // A form shows with the focus on its first control in tab order, when it has one.
    if (!ActiveControl()) SelectNext(true);
    if (OnShow) OnShow(this);
  } else {
    menuBar_->CloseMenu();
    Application->HintMouseLeave(*this);
    if (window_) window_->Hide();
    if (OnHide) OnHide(this);
  }
}

// OnCloseQuery can veto before OnClose is asked. OnClose may change the proposed action, but for
// the main form everything except caNone terminates the application.
void TCustomForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  const bool isMain = Application->MainForm() == this;
  TCloseAction action = isMain ? caFree : caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (isMain) {
    Application->Terminate();
  } else if (action == caHide || action == caFree) {
    Hide();
  }
}

// Repeated notices of the same state are dropped, so OnActivate and OnDeactivate alternate.
// active_ changes first, so a handler reads the new state from Active().
void TCustomForm::Activate(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active) menuBar_->CloseMenu();
  const TNotifyEvent& handler = active ? OnActivate : OnDeactivate;
  if (handler) handler(this);
}

void TCustomForm::Invalidate() { InvalidateWindow(); }

void TCustomForm::Repaint() {
  InvalidateWindow();
  Update();
}

void TCustomForm::Update() { PaintPending(); }

// Clips in client coordinates, then shifts down to window content. With a bar 20 pixels high,
// {5,5,15,15} is stored as {5,25,15,35}.
void TCustomForm::InvalidateClient(const TRect& rect) {
  TRect content = IntersectRect(rect, ClientRect());
  if (content.IsEmpty()) return;
  content.Offset(0, MenuBarHeight());
  invalid_ = Union(invalid_, content);
}

void TCustomForm::InvalidateWindow() {
  invalid_ = TRect(0, 0, clientWidth_, clientHeight_ + MenuBarHeight());
}

bool TCustomForm::NeedsPaint() const { return invalid_ && window_ && window_->Visible(); }

void TCustomForm::MarkDrawn(const RECT& contentRect) { drawn_ = Union(drawn_, contentRect); }

void TCustomForm::PresentDrawn() {
  if (!drawn_ || !window_) return;
  const TRect area = *drawn_;
  drawn_.reset();
  window_->Present(area);
}

void TCustomForm::Paint() {
  TCanvas* canvas = Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(ClientRect());
}

// Paints in layers, background, OnPaint, controls, then menu, so each one covers those before it.
bool TCustomForm::PaintPending() {
  if (!NeedsPaint()) return false;
  const TRect area = *invalid_;
  // Cleared before painting, so that an area invalidated by a paint handler waits for the next
  // round instead of being lost.
  invalid_.reset();
  const int bar = MenuBarHeight();
  TRect client = area;
  client.Offset(0, -bar);
  client = IntersectRect(client, ClientRect());
  if (!client.IsEmpty()) {
    // The destructor clears the clip even when a handler throws; PaintClip() must not outlive the
    // round.
    struct ClipScope {
      std::optional<TRect>& clip;
      ~ClipScope() { clip.reset(); }
    } scope{paintClip_};
    paintClip_ = client;
    Paint();
    if (OnPaint) OnPaint(this);
    PaintControls(client);
  }
  // An open menu hangs over the client area that was just repainted, so it is drawn again even
  // when the bar's own rows were not touched.
  if (menu_ && bar > 0 && (area.Top < bar || menuBar_->Open())) PaintMenu();
  MarkDrawn(area);
  PresentDrawn();
  return true;
}

void TCustomForm::PaintMenu() {
  // Canvas() covers only the client area, so the bar above it needs a target over the whole window
  // content.
  kvplatform::ui::WindowContentTarget content(*this);
  TCanvas canvas(&content);
  menuBar_->Paint(canvas, clientWidth_);
}

namespace {

// Compares addresses and never looks inside `control`, so it can be asked about a pointer whose
// control may be gone.
bool Contains(const TWinControl* parent, const TControl* control) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const TControl* c = parent->Controls(i);
    if (c == control) return true;
    if (auto* w = dynamic_cast<const TWinControl*>(c); w && Contains(w, control)) return true;
  }
  return false;
}

void CollectFocusable(const TWinControl* parent, std::vector<TControl*>& out) {
  std::vector<TControl*> level;
  for (int i = 0; i < parent->ControlCount(); ++i) level.push_back(parent->Controls(i));
  // Tab order first (controls without one keep their creation order after those with one).
  std::stable_sort(level.begin(), level.end(), [](const TControl* a, const TControl* b) {
    // As unsigned, -1 becomes 4294967295 and sorts last: orders 2, -1, 0 come out as 0, 2, -1.
    const unsigned oa = static_cast<unsigned>(a->TabOrder());
    const unsigned ob = static_cast<unsigned>(b->TabOrder());
    return oa < ob;
  });
  for (TControl* c : level) {
    if (c->CanFocus()) out.push_back(c);
    // Children follow directly after their container, and are searched even when the container
    // itself cannot take the focus.
    if (auto* w = dynamic_cast<const TWinControl*>(c)) CollectFocusable(w, out);
  }
}

// The control character a key types, as an edit control receives it: Backspace, Enter,
// Escape, and Ctrl with a letter (Ctrl+C is 3, Ctrl+V 22).
char32_t ControlCharacter(WORD key, TShiftState shift) {
  if (key == VK_BACK) return 8;
  if (key == VK_RETURN) return 13;
  if (key == VK_ESCAPE) return 27;
  // Ctrl together with Alt gives 0, because Windows reports AltGr that way and its characters are
  // not control characters.
  if (shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && key >= 'A' && key <= 'Z')
    return key - 'A' + 1;
  return 0;
}

}  // namespace

TControl* TCustomForm::ActiveControl() const {
  // A control that has gone, or moved to another form, no longer has the focus here.
  return activeControl_ && Contains(this, activeControl_) ? activeControl_ : nullptr;
}

// Null takes the focus away. activeControl_ changes before DoExit and DoEnter, so both already see
// the new focus.
void TCustomForm::SetActiveControl(TControl* control) {
  if (control && (!Contains(this, control) || !control->CanFocus())) return;
  TControl* old = ActiveControl();
  if (old == control) return;
  activeControl_ = control;
  if (old) {
    old->DoExit();
    old->Invalidate();
  }
  if (control) {
    control->DoEnter();
    control->Invalidate();
  }
}

void TCustomForm::SelectNext(bool forward) {
  std::vector<TControl*> order;
  CollectFocusable(this, order);
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), ActiveControl());
  std::size_t next = 0;
  if (at != order.end()) {
    const std::size_t i = static_cast<std::size_t>(at - order.begin());
    // Adding the size first keeps the unsigned subtraction from wrapping below 0. Of three
    // controls, forward from 2 gives 0 and backward from 0 gives (0 + 3 - 1) % 3 = 2.
    next = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
  } else if (!forward) {
    next = order.size() - 1;
  }
  SetActiveControl(order[next]);
}

void TCustomForm::KeyDown(WORD& key, TShiftState shift) {
  Application->CancelHint();
  if (inputCapture_) {
    inputCapture_->KeyDown(key, shift);
    return;
  }
  // The menu key and Shift+F10 ask for the focused control's context menu.
  if ((key == VK_APPS && shift.Empty()) || (key == VK_F10 && shift == TShiftState(ssShift))) {
    ContextPopup(ActiveControl(), -1, -1);
    key = 0;
    return;
  }
  if (menu_ && menuBar_->KeyDown(key, shift)) return;
  TControl* focused = ActiveControl();
  if ((!focused || KeyPreview) && OnKeyDown) OnKeyDown(this, key, shift);
  if (key == VK_TAB && !focused && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    SelectNext(!shift.Contains(ssShift));
    if (ActiveControl()) key = 0;
  }
  if (key != 0 && focused) {
    if (key == VK_TAB && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
      SelectNext(!shift.Contains(ssShift));
      key = 0;
    } else {
      focused->KeyDown(key, shift);
      if (key != 0) {
        if (char32_t c = ControlCharacter(key, shift)) {
          focused->KeyPress(c);
          // Enter and Escape typed into a control may still be menu shortcuts.
          if (key != VK_RETURN && key != VK_ESCAPE) key = 0;
        }
      }
    }
  }
  if (key != 0 && menu_) menu_->IsShortCut(ShortCut(key, shift));
}

void TCustomForm::TypeText(const std::string& utf8) {
  TControl* focused = inputCapture_ ? inputCapture_ : ActiveControl();
  if (!focused) return;
  // Decoding first makes a character of several bytes arrive as one KeyPress.
  for (char32_t c : kvplatform::Utf8ToUtf32(utf8)) {
    if (ActiveControl() != focused) break;  // a handler moved the focus
    focused->KeyPress(c);
  }
}

void TCustomForm::HandleMouseAt(kvplatform::ui::InputKind kind, int x, int y, int button,
                                unsigned shift, unsigned buttons, int wheel) {
  using kvplatform::ui::InputKind;
  if (kind == InputKind::MouseWheel) {
    MouseWheelAt(x, y - MenuBarHeight(), ShiftOf(shift, buttons), wheel);
    return;
  }
  if (menu_) {
    const bool taken = kind == InputKind::MouseDown ? menuBar_->MouseDown(x, y)
                       : kind == InputKind::MouseUp ? menuBar_->MouseUp(x, y)
                                                    : menuBar_->MouseMove(x, y);
    if (taken) {
      Application->HintMouseLeave(*this);
      return;
    }
  }
  const int cx = x, cy = y - MenuBarHeight();
  // A captured control may have gone meanwhile: it counts only while it is still a child.
  TControl* target = inputCapture_;
  for (int i = 0; i < ControlCount() && !target; ++i)
    if (Controls(i) == mouseCapture_) target = mouseCapture_;
  if (!target) target = ControlAtPos(cx, cy);
  if (!target) target = this;
  const TRect r = target == this ? ClientRect() : target->ClientRectInForm();
  const TMouseButton mb = button == 2 ? mbRight : button == 3 ? mbMiddle : mbLeft;
  const TShiftState ss = ShiftOf(shift, buttons);
  switch (kind) {
    case InputKind::MouseDown:
      Application->CancelHint();
      mouseCapture_ = target;
      if (target != this && target != inputCapture_ && target->CanFocus()) SetActiveControl(target);
      target->MouseDown(mb, ss, cx - r.Left, cy - r.Top);
      if (mb == mbRight && target != inputCapture_) {
        // The menu takes the release of the button that opened it.
        mouseCapture_ = nullptr;
        ContextPopup(target == this ? nullptr : target, cx, cy);
      }
      break;
    case InputKind::MouseUp:
      mouseCapture_ = nullptr;
      target->MouseUp(mb, ss, cx - r.Left, cy - r.Top);
      if (mb == mbLeft && r.Contains(cx, cy)) target->Click();
      break;
    default:
      if (!inputCapture_ && !mouseCapture_) {
        const std::vector<TControl*> under = ControlsAt(cx, cy);
        Application->HintMouseMove(*this, under.empty() ? nullptr : under.front(), cx, cy);
      }
      target->MouseMove(ss, cx - r.Left, cy - r.Top);
      break;
  }
}

std::vector<TControl*> TCustomForm::ControlsAt(int cx, int cy) const {
  std::vector<TControl*> chain;
  for (const TWinControl* at = this;;) {
    const TRect origin = at->ClientRectInForm();
    TControl* c = at->ControlAtPos(cx - origin.Left, cy - origin.Top);
    if (!c) break;
    chain.push_back(c);
    at = dynamic_cast<const TWinControl*>(c);
    if (!at) break;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

void TCustomForm::MouseWheelAt(int cx, int cy, TShiftState shift, int wheel) {
  if (inputCapture_) return;  // an open context menu takes no wheel
  // The control under the pointer first (its innermost child), then its parents up to the form.
  std::vector<TControl*> chain = ControlsAt(cx, cy);
  chain.push_back(this);
  for (TControl* c : chain) {
    const TRect r = c == this ? ClientRect() : c->ClientRectInForm();
    if (c->DoMouseWheel(shift, wheel, TPoint(cx - r.Left, cy - r.Top))) return;
  }
}

void TCustomForm::ContextPopup(TControl* control, int cx, int cy) {
  for (TControl* c = control ? control : this; c; c = c == this ? nullptr : c->Parent()) {
    const TRect r = c == this ? ClientRect() : c->ClientRectInForm();
    const TPoint at = cx < 0 ? TPoint(-1, -1) : TPoint(cx - r.Left, cy - r.Top);
    if (c->DoContextPopup(at)) return;
  }
}

void TCustomForm::HandleInput(const kvplatform::ui::InputEvent& event) {
  using kvplatform::ui::InputKind;
  switch (event.kind) {
    case InputKind::KeyDown: {
      WORD key = event.key;
      KeyDown(key, ShiftOf(event.shift));
      break;
    }
    case InputKind::KeyUp: {
      if (menu_ && menuBar_->KeyUp(event.key)) break;
      WORD key = event.key;
      TControl* focused = inputCapture_ ? inputCapture_ : ActiveControl();
      if ((!focused || KeyPreview) && !inputCapture_ && OnKeyUp)
        OnKeyUp(this, key, ShiftOf(event.shift));
      if (key != 0 && focused) focused->KeyUp(key, ShiftOf(event.shift));
      break;
    }
    case InputKind::TextInput: TypeText(event.text); break;
    case InputKind::TextEditing:
      if (TControl* focused = ActiveControl()) focused->Composition(event.text, event.x);
      break;
    case InputKind::MouseDown:
    case InputKind::MouseUp:
    case InputKind::MouseMove:
    case InputKind::MouseWheel:
      HandleMouseAt(event.kind, event.x, event.y, event.button, event.shift, event.buttons,
                    event.wheel);
      break;
    case InputKind::MouseLeave: Application->HintMouseLeave(*this); break;
    case InputKind::Close: Close(); break;
    case InputKind::Activate: Activate(true); break;
    case InputKind::Deactivate: Activate(false); break;
    case InputKind::MenuCommand:
      if (menu_) menuBar_->ClickPath(event.text);
      break;
    case InputKind::Quit: break;  // the application's, never a window's
  }
}
