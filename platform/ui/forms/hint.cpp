/*
 * Picks the hint under the pointer and opens and closes the single tooltip window. HintMouseMove
 * stores the hint's owner, area, text and screen position in the shared HintState and starts its
 * timer. HintTick then opens the window, and the same timer, started again with HintHidePause,
 * closes it. A closed or cancelled hint keeps its stored owner and area, so small moves on the
 * same spot do not bring it back.
 */
#include "platform/ui/forms/hint.h"

#include <algorithm>

#include "platform/ui/forms/application.h"
#include "platform/ui/window_system.h"

namespace {

constexpr int kMargin = 3;         // between the frame and the text
constexpr int kMaxWidth = 300;     // a longer hint wraps
constexpr int kBelowPointer = 20;  // the pointer's height: the tooltip opens under it

}  // namespace

THintWindow::THintWindow(TComponent* AOwner) : TCustomForm(AOwner) {
  SetBorderStyle(bsNone);
  SetTooltipWindow(true);
  SetPosition(poDesigned);
  Font()->SetName("ＭＳ Ｐゴシック");
  Font()->SetHeight(-12);
  Font()->SetColor(clInfoText);
}

// The margin and the one-pixel frame take 2 * (3 + 1) = 8 pixels in each direction. With a maximum
// of 300 the text wraps at 292, and text measured as 100 by 12 gives 108 by 20.
TRect THintWindow::CalcHintRect(int maxWidth, const std::string& text) {
  TCanvas measure;
  measure.Font()->Assign(*Font());
  TRect r(0, 0, std::max(maxWidth - 2 * (kMargin + 1), 1), 0);
  measure.DrawText(text, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return TRect(0, 0, r.Width() + 2 * (kMargin + 1), r.Height() + 2 * (kMargin + 1));
}

void THintWindow::ActivateHint(POINT screen, const std::string& text) {
  SetCaption(text);
  const TRect size = CalcHintRect(kMaxWidth, text);
  SetClientWidth(size.Width());
  SetClientHeight(size.Height());
  const SIZE desktop = kvplatform::ui::WindowSystem::Get().DesktopSize();
  if (desktop.cx > 0 && desktop.cy > 0) {
    // The upper limit is raised to at least 0 because std::clamp needs low <= high, even for a
    // hint wider than the desktop.
    screen.x = std::clamp<LONG>(screen.x, 0, std::max<LONG>(desktop.cx - size.Width(), 0));
    // No room below the pointer: above it instead.
    if (screen.y + size.Height() > desktop.cy) screen.y -= size.Height() + 2 * kBelowPointer;
    screen.y = std::max<LONG>(screen.y, 0);
  }
  SetLeft(screen.x);
  SetTop(screen.y);
  Window()->MoveTo(screen);
  // The window is reused from hint to hint, so a new text of the same size still has to be
  // painted.
  InvalidateWindow();
  Show();
}

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  const TRect all = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Application->HintColor);
  c->FillRect(all);
  c->Brush()->SetColor(clInfoText);
  c->FrameRect(all);
  c->Font()->Assign(*Font());
  c->Brush()->SetStyle(bsClear);
  TRect text(kMargin + 1, kMargin + 1, all.Right - kMargin - 1, all.Bottom - kMargin - 1);
  c->DrawText(Caption(), text, DT_WORDBREAK | DT_NOPREFIX);
}

namespace kvplatform::ui {

HintState::HintState() { timer.SetEnabled(false); }
HintState::~HintState() = default;

}  // namespace kvplatform::ui

kvplatform::ui::HintState& TApplication::Hints() {
  if (!hints_) {
    hints_ = std::make_unique<kvplatform::ui::HintState>();
    hints_->timer.OnTimer = [this](TObject*) { HintTick(); };
  }
  return *hints_;
}

THintWindow* TApplication::ShownHint() const {
  return hints_ && hints_->shown ? hints_->window.get() : nullptr;
}

// Also stops a hint that is only waiting, since both stages run on the one timer.
void TApplication::HideHint() {
  kvplatform::ui::HintState& h = Hints();
  h.timer.SetEnabled(false);
  if (h.shown) {
    h.shown = false;
    if (h.window) h.window->Hide();
  }
}

void TApplication::CancelHint() {
  if (!hints_) return;
  HideHint();
  hints_->done = true;
}

// Forgetting the form lets the same hint be armed again when the pointer comes back.
void TApplication::HintMouseLeave(TCustomForm& form) {
  if (!hints_ || hints_->form != &form) return;
  HideHint();
  hints_->control = nullptr;
  hints_->form = nullptr;
  hints_->done = false;
}

// Drops the stored pointers before they dangle; a form counts too, being a control itself.
void TApplication::HintControlGone(TControl* control) {
  if (!hints_) return;
  if (hints_->control == control || hints_->form == control) {
    HideHint();
    hints_->control = nullptr;
    hints_->form = nullptr;
    hints_->done = false;
  }
}

void TApplication::HintMouseMove(TCustomForm& form, TControl* control, int x, int y) {
  // Moves over the tooltip itself must not replace the hint it shows.
  if (dynamic_cast<THintWindow*>(&form)) return;
  kvplatform::ui::HintState& h = Hints();
  // The hint of the innermost control that has one, its parents' otherwise, then the form's.
  TControl* owner = nullptr;
  TRect area;
  std::string text;
  for (TControl* c = control ? control : &form; c; c = c == &form ? nullptr : c->Parent()) {
    const TRect r = c == &form ? form.ClientRect() : c->ClientRectInForm();
    text = c->HintAt(TPoint(x - r.Left, y - r.Top), area);
    if (!text.empty()) {
      area.Offset(r.Left, r.Top);
      owner = c;
      break;
    }
  }
  if (owner && (!ShowHint || !owner->ShowHint() || GetShortHint(text).empty())) owner = nullptr;
  if (form.WindowAllocated()) {
    // Where the pointer really is on the screen, the window's scale counted.
    kvplatform::ui::NativeWindow* window = form.Window();
    const POINT origin = window->ScreenOrigin();
    const double scale = window->Scale();
    // Updated before the same-spot test, so the tooltip opens where the pointer came to rest. With
    // origin 100, x 40 and scale 1.5 the result is 160.
    h.pointer = {origin.x + static_cast<LONG>(x * scale),
                 origin.y + static_cast<LONG>((y + form.MenuBarHeight()) * scale)};
  }
  if (owner == h.control && &form == h.form && area == h.area && text == h.text)
    return;                    // same spot
  // Has to be read before HideHint clears the flag.
  const bool quick = h.shown;  // moving on from a tooltip shown opens the next one soon
  HideHint();
  h.form = &form;
  h.control = owner;
  h.area = area;
  h.text = text;
  h.done = false;
  if (!owner) return;
  h.timer.SetInterval(quick ? HintShortPause : HintPause);
  h.timer.SetEnabled(true);
}

void TApplication::HintTick() {
  kvplatform::ui::HintState& h = Hints();
  // The second tick arrives with shown set, and that is how the display time ends.
  if (h.shown || h.done || !h.control) {
    HideHint();
    h.done = true;
    return;
  }
  if (!h.window) h.window = std::make_unique<THintWindow>(nullptr);
  const LONG below = static_cast<LONG>(
      kBelowPointer * (h.form && h.form->WindowAllocated() ? h.form->Window()->Scale() : 1));
  h.window->ActivateHint({h.pointer.x, h.pointer.y + below}, GetShortHint(h.text));
  h.shown = true;
  h.timer.SetInterval(HintHidePause);
  h.timer.SetEnabled(true);
}
