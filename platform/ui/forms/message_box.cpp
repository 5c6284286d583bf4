#include "platform/ui/forms/message_box.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
// The width is a minimum: LayOutMessageBox widens a button whose caption needs more room.
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;

const char* ButtonCaption(int answer) {
  switch (answer) {
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDCANCEL: return "Cancel";
    default: return "OK";
  }
}

// The order is the order on screen, and the default button counts along it. An unlisted value
// gives a single OK, so the list is never empty, which Focus and KeyDown rely on.
std::vector<int> AnswersOf(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::OkCancel: return {IDOK, IDCANCEL};
    case BoxButtons::YesNo: return {IDYES, IDNO};
    case BoxButtons::YesNoCancel: return {IDYES, IDNO, IDCANCEL};
    default: return {IDOK};
  }
}

// Yes/No gives IDNO, OK/Cancel gives IDCANCEL, and a lone OK gives IDOK.
int CancelAnswerOf(const std::vector<int>& answers) {
  for (int wanted : {IDCANCEL, IDNO})
    if (std::find(answers.begin(), answers.end(), wanted) != answers.end()) return wanted;
  return IDOK;
}

// A push button drawn with the classic raised bevel; the box handles its keys.
class BoxButton final : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

  // Set by MessageForm::Focus, which also asks for the repaint.
  bool focused = false;

  void Paint() override {
    TCanvas* c = Canvas();
    const TRect r = ClientRect();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(r);
    const bool down = pressed_;
    TRect bevel = r;
    if (focused) {  // the focused (default) button has a black frame round its bevel
      c->Brush()->SetColor(clWindowFrame);
      c->FrameRect(r);
      bevel = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
    c->DrawFrame(bevel, down ? TFrameStyle::Pressed : TFrameStyle::Raised);
    c->Font()->Assign(*Font());
    c->Brush()->SetStyle(bsClear);
    TRect text = r;
    if (down) text.Offset(1, 1);
    c->DrawText(Caption(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (focused) c->DrawFocusRect({r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4});
  }

  // The pressed state changes only the look; the answer comes from the OnClick that MessageForm
  // sets.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    if (button == mbLeft) SetPressed(true);
    TGraphicControl::MouseDown(button, shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    if (button == mbLeft) SetPressed(false);
    TGraphicControl::MouseUp(button, shift, x, y);
  }

 private:
  void SetPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    Invalidate();
  }
  bool pressed_ = false;
};

// The box's icon: a disc (a triangle for a warning) with its sign.
class BoxIconControl final : public TGraphicControl {
 public:
  BoxIconControl(TComponent* owner, BoxIcon icon) : TGraphicControl(owner), icon_(icon) {}

  // Fills the shape row by row with horizontal lines, then draws the sign over it. Question and
  // information share the blue disc and differ in the sign alone.
  void Paint() override {
    TCanvas* c = Canvas();
    const double half = kIconSize / 2.0;
    TColor fill = RGB(36, 92, 196), sign = clWhite;
    const char* glyph = icon_ == BoxIcon::Question ? "?" : "i";
    if (icon_ == BoxIcon::Error) {
      fill = RGB(206, 32, 32);
      glyph = "\u00D7";
    } else if (icon_ == BoxIcon::Warning) {
      fill = RGB(246, 196, 32);
      sign = clBlack;
      glyph = "!";
    }
    c->Pen()->SetColor(fill);
    for (int y = 0; y < kIconSize; ++y) {
      // Distance of the row's middle from the centre, hence the half pixel; it makes the upper and
      // lower halves mirror each other.
      const double dy = y + 0.5 - half;
      double reach;
      if (icon_ == BoxIcon::Warning) {
        // With a size of 32, row 0 reaches 0.5 to each side, which rounds to the single pixel at
        // 16, and row 31 reaches 16, the full width.
        reach = (y + 1) * half / kIconSize;  // widening downwards from the apex
      } else {
        // Half the chord of the circle at this height. Row 0 has dy = -15.5 and a reach of about
        // 3.97, so the line runs from 12 up to 20.
        reach = std::sqrt(std::max(0.0, half * half - dy * dy));
      }
      const int x1 = static_cast<int>(std::lround(half - reach));
      const int x2 = static_cast<int>(std::lround(half + reach));
      if (x2 <= x1) continue;
      c->MoveTo(x1, y);
      c->LineTo(x2, y);
    }
    c->Font()->SetName("Liberation Sans");
    c->Font()->SetHeight(-22);
    c->Font()->SetStyle(TFontStyles() << fsBold);
    c->Font()->SetColor(sign);
    c->Brush()->SetStyle(bsClear);
    TRect area = ClientRect();
    // Raising the top by 6 moves the centred sign down by 3, into the wider part of the triangle.
    if (icon_ == BoxIcon::Warning) area.Top += 6;
    c->DrawText(glyph, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }

 private:
  BoxIcon icon_;
};

class MessageForm final : public TForm {
 public:
  // Controls take their rectangles from the layout as they stand, so the font and the label's
  // settings here must match those LayOutMessageBox measured with, or lines would break elsewhere
  // and be cut off.
  MessageForm(const BoxRequest& request, const MessageBoxLayout& layout)
      : TForm(nullptr), layout_(layout) {
    SetCaption(request.caption);
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons() << biSystemMenu);
    SetColor(clBtnFace);
    AssignMessageBoxFont(*Font());
    Font()->SetColor(clWindowText);
    SetPlacement(request.parent);
    if (request.icon != BoxIcon::None) {
      auto* icon = NewComponent<BoxIconControl>(this, request.icon);
      icon->SetParent(this);
      icon->SetBounds(layout.icon.Left, layout.icon.Top, layout.icon.Width(), layout.icon.Height());
    }
    auto* text = NewComponent<TLabel>(this);
    text->SetParent(this);
    text->SetTransparent(true);
    // An '&' in the message is shown as it is, in line with DT_NOPREFIX in the measuring flags.
    text->SetShowAccelChar(false);
    text->SetWordWrap(true);
    text->SetAutoSize(false);
    text->SetBounds(layout.text.Left, layout.text.Top, layout.text.Width(), layout.text.Height());
    text->SetCaption(request.text);
    for (std::size_t i = 0; i < layout.answers.size(); ++i) {
      auto* button = NewComponent<BoxButton>(this);
      button->SetParent(this);
      const TRect& r = layout.buttons[i];
      button->SetBounds(r.Left, r.Top, r.Width(), r.Height());
      button->SetCaption(ButtonCaption(layout.answers[i]));
      // A copy for the handler, which runs long after this loop has ended.
      const int answer = layout.answers[i];
      button->OnClick = [this, answer](TObject*) { answer_ = answer; };
      buttons_.push_back(button);
    }
    // A default beyond the last button falls on the last: index 3 in a Yes/No box becomes 1.
    Focus(std::clamp(request.defaultButton, 0, static_cast<int>(buttons_.size()) - 1));
    OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) { KeyDown(key, shift); };
    // An answer already given is kept; closing counts as cancel only while there is none.
    OnClose = [this](TObject*, TCloseAction&) {
      if (answer_ == 0) answer_ = layout_.cancelAnswer;
    };
  }

  int Run() {
    TCustomForm* previous = Application->SetModalForm(this);
    // Puts the earlier modal form back however Run is left, by return or by exception, so that a
    // box opened from another modal form hands control back to it.
    struct Restore {
      TCustomForm* previous;
      ~Restore() { Application->SetModalForm(previous); }
    } restore{previous};
    Show();
    while (answer_ == 0) {
      if (Application->Terminated()) {
        answer_ = layout_.cancelAnswer;
        break;
      }
      Application->ProcessMessages();
      // The answer may have come from the messages just handled; without this check the box would
      // wait for further input before closing.
      if (answer_ != 0) break;
      // A box that was hidden without an answer would otherwise keep the loop running.
      if (!Visible()) answer_ = layout_.cancelAnswer;
      // The wait has a deadline, so the loop gets back to checking for termination even when no
      // input comes.
      Application->WaitMessageUntil(GetTickCount() + WindowSystem::kLongestInputWaitMs);
    }
    Hide();
    return answer_;
  }

 private:
  void SetPlacement(NativeWindow* owner) {
    if (!owner) {
      SetPosition(poScreenCenter);
      SetBounds(0, 0, layout_.width, layout_.height);
      return;
    }
    // Centred on the owner's window.
    const POINT origin = owner->ScreenOrigin();
    const Framebuffer pixels = owner->Pixels();
    SetPosition(poDesigned);
    // An owner at 100, 400 wide, puts a box of 300 at 150. An owner at 10, 200 wide, would give
    // -40, so 0 is used to keep the caption and left edge on screen.
    SetBounds(std::max(0, origin.x + (pixels.width - layout_.width) / 2),
              std::max(0, origin.y + (pixels.height - layout_.height) / 2), layout_.width,
              layout_.height);
  }

  void Focus(int index) {
    focus_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      buttons_[i]->focused = static_cast<int>(i) == index;
      buttons_[i]->Invalidate();
    }
  }

  // Y and N do nothing in a box without that button.
  void Press(int answer) {
    if (std::find(layout_.answers.begin(), layout_.answers.end(), answer) != layout_.answers.end())
      answer_ = answer;
  }

  void KeyDown(WORD& key, TShiftState shift) {
    const int count = static_cast<int>(buttons_.size());
    switch (key) {
      case VK_RETURN:
      case VK_SPACE: answer_ = layout_.answers[focus_]; break;
      case VK_ESCAPE: answer_ = layout_.cancelAnswer; break;
      case VK_LEFT:
      // Adding count - 1 goes back one step round the row: of three buttons, 0 leads to 2.
      // Shift+Tab uses the same sum.
      case VK_UP: Focus((focus_ + count - 1) % count); break;
      case VK_RIGHT:
      case VK_DOWN: Focus((focus_ + 1) % count); break;
      case VK_TAB: Focus((focus_ + (shift.Contains(ssShift) ? count - 1 : 1)) % count); break;
      case 'Y': Press(IDYES); break;
      case 'N': Press(IDNO); break;
      default: return;
    }
    // Marks the key as used. Keys not listed return earlier and keep their value.
    key = 0;
  }

  MessageBoxLayout layout_;
  std::vector<BoxButton*> buttons_;
  int focus_ = 0;
  int answer_ = 0;
};

}  // namespace

// Used both for measuring and by the form; a font set in one place only would make the measured
// size wrong.
void AssignMessageBoxFont(TFont& font) {
  font.SetName("ＭＳ Ｐゴシック");
  font.SetCharset(SHIFTJIS_CHARSET);
  font.SetHeight(-12);
  font.SetStyle({});
}

// For an icon and a text of 200 by 12 with one OK button: the text starts at 56, 22, the width is
// 256 + 16 = 272, the button stands at 98, 58, and the height is 58 + 23 + 12 = 93.
MessageBoxLayout LayOutMessageBox(const BoxRequest& request) {
  MessageBoxLayout layout;
  TCanvas measure;
  AssignMessageBoxFont(*measure.Font());
  // The natural width of the longest line, then wrapped at the widest a box allows.
  TRect text(0, 0, 0, 0);
  // A space stands in for empty text so that the label still gets the height of a line.
  const std::string shown = request.text.empty() ? std::string(" ") : request.text;
  // Without word breaking, this gives the width of the longest line. The second pass needs that
  // width as its limit and finds the height: a line of 900 pixels is wrapped at 560, one of 100
  // stays 100 wide.
  measure.DrawText(shown, text, (kMessageBoxTextFlags & ~DT_WORDBREAK) | DT_CALCRECT);
  text = TRect(0, 0, std::min(std::max(text.Right, 1), kMessageBoxTextWidth), 0);
  measure.DrawText(shown, text, kMessageBoxTextFlags | DT_CALCRECT);

  const bool icon = request.icon != BoxIcon::None;
  int left = kMargin + 4;
  int contentHeight = text.Height();
  if (icon) {
    layout.icon = TRect(kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize);
    left = kMargin + kIconSize + kMargin;
    contentHeight = std::max(contentHeight, kIconSize);
  }
  // Text shorter than the icon stands beside its middle.
  const int top = kMargin + (contentHeight - text.Height()) / 2;
  layout.text = TRect(left, top, left + text.Width(), top + text.Height());

  layout.answers = AnswersOf(request.buttons);
  layout.cancelAnswer = CancelAnswerOf(layout.answers);
  std::vector<int> widths;
  int row = 0;
  for (int answer : layout.answers) {
    widths.push_back(std::max(kButtonWidth, measure.TextWidth(ButtonCaption(answer)) + 16));
    row += widths.back();
  }
  row += kButtonGap * (static_cast<int>(widths.size()) - 1);
  // The wider of text and button row decides. Three buttons of 75 with two gaps of 6 make 237, so
  // such a box is at least 261 wide.
  layout.width = std::max(layout.text.Right + kMargin + 4, row + 2 * kMargin);
  const int buttonsTop = kMargin + contentHeight + kMargin + 2;
  int x = (layout.width - row) / 2;
  for (int w : widths) {
    layout.buttons.emplace_back(x, buttonsTop, x + w, buttonsTop + kButtonHeight);
    x += w + kButtonGap;
  }
  layout.height = buttonsTop + kButtonHeight + kMargin;
  return layout;
}

// Only making the form and its window is inside the try. An exception from Run passes to the
// caller instead of bringing up a second box.
int ShowMessageForm(const BoxRequest& request) {
  WindowSystem& system = WindowSystem::Get();
  if (system.AnswersBoxes()) return system.ShowMessageBox(request);
  const MessageBoxLayout layout = LayOutMessageBox(request);
  std::unique_ptr<MessageForm> form;
  try {
    form = std::make_unique<MessageForm>(request, layout);
    form->Handle();  // the window, made now: a failure here leaves the last resort
  } catch (const Exception&) {
    return system.ShowMessageBox(request);
  }
  return form->Run();
}

// Each group of flags has its own hex digit: buttons lowest, then the icon, then the default
// button. MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 is 0x134 and gives Yes/No, the warning icon
// and default index 1. The parent is left for the caller to set.
BoxRequest BoxRequestFromFlags(const std::string& text, const std::string& caption, UINT flags) {
  BoxRequest request;
  request.text = text;
  request.caption = caption;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: request.buttons = BoxButtons::OkCancel; break;
    case MB_YESNO: request.buttons = BoxButtons::YesNo; break;
    case MB_YESNOCANCEL: request.buttons = BoxButtons::YesNoCancel; break;
    default: request.buttons = BoxButtons::Ok; break;
  }
  switch (flags & 0xF0) {
    case MB_ICONERROR: request.icon = BoxIcon::Error; break;
    case MB_ICONQUESTION: request.icon = BoxIcon::Question; break;
    case MB_ICONWARNING: request.icon = BoxIcon::Warning; break;
    case MB_ICONINFORMATION: request.icon = BoxIcon::Information; break;
    default: request.icon = BoxIcon::None; break;
  }
  request.defaultButton = static_cast<int>((flags & 0xF00) >> 8);
  return request;
}

}  // namespace kvplatform::ui

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // A std::string can't be made from a null pointer, so null text becomes empty and a null caption
  // "Error".
  kvplatform::ui::BoxRequest request =
      kvplatform::ui::BoxRequestFromFlags(text ? text : "", caption ? caption : "Error", type);
  request.parent = kvplatform::ui::NativeWindow::FromHandle(owner);
  return kvplatform::ui::ShowMessageForm(request);
}
