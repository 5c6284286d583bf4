/*
 * Implements a one-line text box with selection, one step of undo, clipboard, input method and its
 * own context menu. The text exists twice: as the UTF-8 caption, and as code points in text_,
 * which TextChanged rebuilds from the caption, so that positions are plain indexes. Typing,
 * pasting and deleting go through ReplaceRange, which raises settingText_ around SetCaption to
 * tell an edit from a text set by the program. The selection lies between anchor_ and caret_, in
 * either order. Mouse positions, scrolling and painting measure text prefixes in the same way and
 * share scroll_, so they must change together.
 */
#include "platform/ui/forms/edit.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/clock.h"
#include "platform/core/text.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/forms/popup_menu.h"
#include "platform/ui/winuser.h"

namespace {

constexpr int kBorder = 2;  // the sunken frame of bsSingle
constexpr int kMargin = 1;  // between the frame and the text
constexpr std::uint32_t kDoubleClickMs = 500;

// From 0x80 up, a character counts as part of a word unless it is in the CJK punctuation block or
// the first fullwidth punctuation range. A run of kanji and kana is therefore one word for
// Ctrl+arrows and double clicks.
bool IsWordCharacter(char32_t c) {
  return c >= 0x80 ? !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF01 && c <= 0xFF0F)
                   : std::iswalnum(static_cast<wint_t>(c)) || c == '_';
}

std::string Utf8(const std::u32string& text) { return kvplatform::Utf32ToUtf8(text); }

}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner) : TGraphicControl(AOwner) {
  caretTimer_.SetEnabled(false);
  caretTimer_.SetInterval(kCaretBlinkMs);
  // The timer only asks for a repaint; whether the caret is in its visible phase is worked out
  // from the clock in CaretShown.
  caretTimer_.OnTimer = [this](TObject*) { Invalidate(); };
  SetTabStop(true);
  // Without this the box would take its parent's colour as soon as SetParent puts it on one.
  SetParentColor(false);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::SetText(const std::string& utf8) { SetCaption(utf8); }

// Reached through SetCaption, which returns early for an unchanged text, so setting the same text
// again keeps the caret and the undo step.
void TCustomEdit::TextChanged() {
  text_ = kvplatform::Utf8ToUtf32(Caption());
  if (!settingText_) {
    // The program set the text: the caret goes to its start and undo forgets the old one.
    anchor_ = caret_ = 0;
    scroll_ = 0;
    undo_.reset();
  }
  // Undo can bring in a shorter text while both positions still belong to the longer one. They are
  // brought into range before Change lets a handler read them.
  anchor_ = std::min(anchor_, static_cast<int>(text_.size()));
  caret_ = std::min(caret_, static_cast<int>(text_.size()));
  Invalidate();
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

int TCustomEdit::SelStart() const { return std::min(anchor_, caret_); }
int TCustomEdit::SelLength() const { return std::abs(caret_ - anchor_); }

void TCustomEdit::SetSelStart(int value) {
  value = std::clamp(value, 0, static_cast<int>(text_.size()));
  Select(value, value);
}

// The selection is cut at the end of the text: with 5 characters, a start of 3 and a value of 10,
// it runs from 3 to 5. A negative value selects nothing.
void TCustomEdit::SetSelLength(int value) {
  const int start = SelStart();
  Select(start, std::clamp(start + std::max(value, 0), 0, static_cast<int>(text_.size())));
}

std::string TCustomEdit::SelText() const {
  return Utf8(
      text_.substr(static_cast<std::size_t>(SelStart()), static_cast<std::size_t>(SelLength())));
}

void TCustomEdit::SetSelText(const std::string& utf8) {
  ReplaceRange(SelStart(), SelStart() + SelLength(), kvplatform::Utf8ToUtf32(utf8));
}

void TCustomEdit::SelectAll() { Select(0, static_cast<int>(text_.size())); }

void TCustomEdit::ClearSelection() {
  if (!readOnly_ && SelLength() > 0) ReplaceRange(SelStart(), SelStart() + SelLength(), {});
}

void TCustomEdit::CopyToClipboard() {
  // A password is not copied out of its box.
  if (passwordChar_ == 0 && SelLength() > 0) Clipboard()->SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  // The password test is repeated here because CopyToClipboard would copy nothing, and
  // ClearSelection would then delete text that was not saved.
  if (readOnly_ || passwordChar_ != 0) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (readOnly_) return;
  std::u32string text = kvplatform::Utf8ToUtf32(Clipboard()->AsText());
  // One line: what follows the first line break is not pasted.
  if (const auto end = text.find_first_of(U"\r\n"); end != std::u32string::npos) text.resize(end);
  if (text.empty()) return;
  ReplaceRange(SelStart(), SelStart() + SelLength(), std::move(text));
}

// Swaps the present state with the stored one, so a second call brings the undone edit back. The
// stored state is copied out before undo_ is overwritten, and settingText_ keeps TextChanged from
// dropping the new undo_. The selection is restored last, once text_ holds the text it refers to.
void TCustomEdit::Undo() {
  if (!undo_) return;
  Snapshot back{text_, anchor_, caret_};
  Snapshot to = *undo_;
  undo_ = back;
  settingText_ = true;
  SetCaption(Utf8(to.text));
  settingText_ = false;
  Select(to.anchor, to.caret);
  Modified = true;
}

// Only characters below 0x80 change case. The number of characters stays the same, which
// SetCharCase relies on to keep the caret and selection.
std::u32string TCustomEdit::Cased(std::u32string text) const {
  if (charCase_ == ecNormal) return text;
  for (char32_t& c : text)
    if (c < 0x80) c = charCase_ == ecUpperCase ? std::towupper(c) : std::towlower(c);
  return text;
}

// Replaces the characters from `from` up to but not including `to`, and leaves the caret after the
// new ones. Both must lie within the text, with from <= to. The read-only flag is not looked at
// here: ClearSelection, PasteFromClipboard, KeyDown and KeyPress test it before they call, and
// SetSelText does not.
void TCustomEdit::ReplaceRange(int from, int to, std::u32string with) {
  with = Cased(std::move(with));
  if (maxLength_ > 0) {
    // The room counts the replaced characters as already gone. With a limit of 10, a text of 8 and
    // 3 of them selected, 5 remain, so 5 of 7 pasted characters go in and the beep sounds.
    const int room = maxLength_ - (static_cast<int>(text_.size()) - (to - from));
    if (room < static_cast<int>(with.size())) {
      with.resize(static_cast<std::size_t>(std::max(room, 0)));
      MessageBeep(MB_OK);
    }
  }
  // With nothing to insert or remove, as when typing into a full box, the earlier undo step is
  // kept.
  if (with.empty() && from == to) return;
  undo_ = Snapshot{text_, anchor_, caret_};
  std::u32string next = text_;
  next.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), with);
  const int caret = from + static_cast<int>(with.size());
  // Set before SetCaption, because that call runs OnChange, whose handler may ask for the
  // selection.
  anchor_ = caret_ = caret;
  settingText_ = true;
  // This also refreshes text_, through TextChanged; ScrollToCaret below measures that new text.
  SetCaption(Utf8(next));
  settingText_ = false;
  Modified = true;
  ScrollToCaret();
}

// Stores both positions without checking them, so callers must pass values from 0 to the length of
// the text.
void TCustomEdit::Select(int anchor, int caret) {
  anchor_ = anchor;
  caret_ = caret;
  ScrollToCaret();
  RestartCaret();
}

// Time since the last restart is counted in blink intervals: the caret shows during the first, is
// hidden during the second, and so on.
bool TCustomEdit::CaretShown() const {
  if (!Focused() || !Enabled()) return false;
  return (GetTickCount() - caretSince_) / kCaretBlinkMs % 2 == 0;
}

// Starting the count again makes the caret visible at once after a key or a move, instead of
// leaving it in a hidden phase. The timer runs only while the box has the focus.
void TCustomEdit::RestartCaret() {
  caretSince_ = GetTickCount();
  caretTimer_.SetEnabled(Focused());
  caretTimer_.Restart();
  Invalidate();
}

// The clamp lets KeyDown pass caret_ - 1 or caret_ + 1 at either end of the text. When extending,
// the anchor stays and only the caret moves.
void TCustomEdit::MoveCaret(int to, bool extend) {
  to = std::clamp(to, 0, static_cast<int>(text_.size()));
  Select(extend ? anchor_ : to, to);
}

// Skips the gap to the left first and then the word. In "foo bar", 7 leads to 4, and 4 leads to 0.
int TCustomEdit::WordStart(int from) const {
  int i = from;
  while (i > 0 && !IsWordCharacter(text_[i - 1])) --i;
  while (i > 0 && IsWordCharacter(text_[i - 1])) --i;
  return i;
}

// Skips the rest of the word and then the gap, so it stops at the start of the next word: in "foo
// bar", 0 leads to 4.
int TCustomEdit::WordEnd(int from) const {
  const int n = static_cast<int>(text_.size());
  int i = from;
  while (i < n && IsWordCharacter(text_[i])) ++i;
  while (i < n && !IsWordCharacter(text_[i])) ++i;
  return i;
}

void TCustomEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  Invalidate();
}

void TCustomEdit::SetPasswordChar(char32_t value) {
  passwordChar_ = value;
  Invalidate();
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
  charCase_ = value;
  if (value != ecNormal) {
    const std::u32string cased = Cased(text_);
    if (cased != text_) {
      // The flag makes this count as an edit, so the caret and the undo step survive the
      // conversion.
      settingText_ = true;
      SetCaption(Utf8(cased));
      settingText_ = false;
    }
  }
}

void TCustomEdit::SetHideSelection(bool value) {
  hideSelection_ = value;
  Invalidate();
}

void TCustomEdit::SetBorderStyle(TFormBorderStyle value) {
  // The box knows two looks only: any style other than bsNone becomes bsSingle.
  borderStyle_ = value == bsNone ? bsNone : bsSingle;
  Invalidate();
}

// -- Keys -------------------------------------------------------------------------------------

void TCustomEdit::KeyDown(WORD& key, TShiftState shift) {
  // The program's handler sees the key first and can cancel it by setting it to 0.
  TGraphicControl::KeyDown(key, shift);
  if (key == 0) return;
  RestartCaret();
  const bool extend = shift.Contains(ssShift);
  const bool words = shift.Contains(ssCtrl);
  const int n = static_cast<int>(text_.size());
  switch (key) {
    case VK_LEFT:
      // A plain arrow with text selected drops the selection and goes to its edge, not one
      // character on from the caret. With 2 to 5 selected, Left goes to 2 and Right to 5. With
      // Ctrl the word move starts from the caret.
      if (!extend && SelLength() > 0 && !words) MoveCaret(SelStart(), false);
      else MoveCaret(words ? WordStart(caret_) : caret_ - 1, extend);
      break;
    case VK_RIGHT:
      if (!extend && SelLength() > 0 && !words) MoveCaret(SelStart() + SelLength(), false);
      else MoveCaret(words ? WordEnd(caret_) : caret_ + 1, extend);
      break;
    case VK_HOME: MoveCaret(0, extend); break;
    case VK_END: MoveCaret(n, extend); break;
    case VK_DELETE:
      if (shift.Contains(ssShift)) {
        CutToClipboard();
      } else if (!readOnly_) {
        if (SelLength() > 0) ClearSelection();
        else if (caret_ < n) ReplaceRange(caret_, caret_ + 1, {});
      }
      break;
    case VK_INSERT:
      if (shift.Contains(ssShift)) PasteFromClipboard();
      else if (shift.Contains(ssCtrl)) CopyToClipboard();
      break;
    default: return;  // a key that types goes on to KeyPress
  }
  // Tells the caller that the box has used the key.
  key = 0;
}

void TCustomEdit::KeyPress(char32_t& key) {
  TGraphicControl::KeyPress(key);
  if (key == 0) return;
  RestartCaret();
  // Ctrl with a letter arrives as its place in the alphabet: 1 is A, 3 is C, 22 is V, 24 is X and
  // 26 is Z.
  switch (key) {
    case 1: SelectAll(); return;
    case 3: CopyToClipboard(); return;
    case 22: PasteFromClipboard(); return;
    case 24: CutToClipboard(); return;
    case 26: Undo(); return;
    case 8:
      if (readOnly_) return;
      if (SelLength() > 0) ClearSelection();
      else if (caret_ > 0) ReplaceRange(caret_ - 1, caret_, {});
      return;
    default: break;
  }
  if (key < 0x20 || key == 0x7F) return;  // Enter, Escape and other control characters
  if (readOnly_) {
    MessageBeep(MB_OK);
    return;
  }
  ReplaceRange(SelStart(), SelStart() + SelLength(), std::u32string(1, key));
}

// The composition is kept apart from text_ and is only drawn, so it affects neither the caption
// nor undo. The committed characters come in later through KeyPress. An empty text ends it.
void TCustomEdit::Composition(const std::string& text, int caret) {
  composition_ = kvplatform::Utf8ToUtf32(text);
  compositionCaret_ = std::clamp(caret, 0, static_cast<int>(composition_.size()));
  RestartCaret();
}

void TCustomEdit::DoEnter() {
  if (autoSelect_) SelectAll();
  RestartCaret();
  TGraphicControl::DoEnter();
}

// A composition or drag still going on is dropped, so neither carries over to the next time the
// box gets the focus.
void TCustomEdit::DoExit() {
  composition_.clear();
  dragging_ = false;
  caretTimer_.SetEnabled(false);
  TGraphicControl::DoExit();
}

// -- Mouse ------------------------------------------------------------------------------------

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const int at = PositionAt(x);
  const std::uint32_t now = GetTickCount();
  // The second press must land on the same character position as the first, not merely come within
  // the time limit.
  if (at == lastClickPos_ && now - lastClick_ <= kDoubleClickMs) {
    // A double click selects the word under the pointer.
    int start = at, end = at;
    const int n = static_cast<int>(text_.size());
    while (start > 0 && IsWordCharacter(text_[start - 1])) --start;
    while (end < n && IsWordCharacter(text_[end])) ++end;
    Select(start, end);
    // No position equals -1, so a third quick press counts as a first click again.
    lastClickPos_ = -1;
    return;
  }
  lastClick_ = now;
  lastClickPos_ = at;
  MoveCaret(at, shift.Contains(ssShift));
  dragging_ = true;
}

void TCustomEdit::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  // A position beyond the visible part is brought into view by Select, so dragging past the edge
  // scrolls the text.
  if (dragging_) MoveCaret(PositionAt(x), true);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  dragging_ = false;
}

// The program's handler and its own menu go first; the built-in menu is for when neither takes the
// request. Asked from the keyboard, it opens at the caret, whose text offset is turned into a
// control coordinate.
bool TCustomEdit::DoContextPopup(TPoint pos) {
  if (TGraphicControl::DoContextPopup(pos)) return true;
  if (pos.x < 0 || pos.y < 0)
    pos = TPoint(std::max(OffsetOf(caret_) - scroll_ + TextArea().Left, 0), Height() / 2);
  ShowContextMenu(pos.x, pos.y);
  return true;
}

void TCustomEdit::ShowContextMenu(int x, int y) {
  // Taking the focus can select the whole text through DoEnter, so the selection is looked at only
  // afterwards.
  if (!Focused()) SetFocus();
  const bool selection = SelLength() > 0;
  const bool secret = passwordChar_ != 0;
  const std::vector<kvplatform::ui::PopupItem> items = {
      {"元に戻す(&U)", !readOnly_ && CanUndo()},
      {"-", false},
      {"切り取り(&T)", !readOnly_ && selection && !secret},
      {"コピー(&C)", selection && !secret},
      {"貼り付け(&P)", !readOnly_ && Clipboard()->HasText()},
      {"削除(&D)", !readOnly_ && selection},
      {"-", false},
      {"すべて選択(&A)", !text_.empty()},
  };
  const TRect r = ClientRectInForm();
  const int chosen = kvplatform::ui::TrackPopupMenu(*this, items, r.Left + x, r.Top + y);
  // The numbers are indexes into the list above with separators counted, so inserting or moving an
  // item means changing these cases too.
  switch (chosen) {
    case 0: Undo(); break;
    case 2: CutToClipboard(); break;
    case 3: CopyToClipboard(); break;
    case 4: PasteFromClipboard(); break;  // as Shift+Insert: not through KeyPress
    case 5: ClearSelection(); break;
    case 7: SelectAll(); break;
    default: break;
  }
}

// -- Painting ---------------------------------------------------------------------------------

std::u32string TCustomEdit::Displayed() const {
  return passwordChar_ ? std::u32string(text_.size(), passwordChar_) : text_;
}

TRect TCustomEdit::TextArea() const {
  // With a frame the inset is 3, so a box of 121 by 21 leaves (3, 3, 118, 18) for the text;
  // without one it is 1.
  const int inset = (borderStyle_ == bsSingle ? kBorder : 0) + kMargin;
  TRect r = ClientRect();
  r.Left += inset;
  r.Top += inset;
  r.Right -= inset;
  r.Bottom -= inset;
  return r;
}

// Measures the whole prefix as displayed, as Paint does, so that clicks and scrolling agree with
// what is drawn. The canvas needs the control's font before it can measure.
int TCustomEdit::OffsetOf(int i) {
  if (i <= 0) return 0;
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(*Font());
  return canvas->TextWidth(Utf8(Displayed().substr(0, static_cast<std::size_t>(i))));
}

// Finds the gap between characters nearest to x. With characters 10 wide, 4 pixels along gives 0
// and 5 gives 1, since the first limit is (0 + 10 + 1) / 2 = 5. Beyond the text it gives the end.
int TCustomEdit::PositionAt(int x) {
  const int along = x - TextArea().Left + scroll_;
  const int n = static_cast<int>(text_.size());
  int previous = 0;
  for (int i = 1; i <= n; ++i) {
    const int offset = OffsetOf(i);
    if (along < (previous + offset + 1) / 2) return i - 1;  // nearer the left edge of i - 1
    previous = offset;
  }
  return n;
}

// scroll_ is the number of pixels of text hidden at the left, and it changes only when the caret
// would fall outside. With a width of 115 and the caret at 200, it becomes 86, which puts the
// caret at 114, the last column inside.
void TCustomEdit::ScrollToCaret() {
  const int width = std::max(TextArea().Width(), 1);
  const int caretX = OffsetOf(caret_);
  if (caretX - scroll_ < 0) scroll_ = caretX;
  if (caretX - scroll_ > width - 1) scroll_ = caretX - width + 1;
  scroll_ = std::max(scroll_, 0);
}

void TCustomEdit::Paint() {
  TCanvas* canvas = Canvas();
  const TRect all = ClientRect();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Enabled() && !readOnly_ ? Color() : clBtnFace);
  canvas->FillRect(all);
  if (borderStyle_ == bsSingle) canvas->DrawFrame(all, TFrameStyle::Sunken);
  const TRect area = TextArea();
  canvas->Font()->Assign(*Font());
  if (!Enabled()) canvas->Font()->SetColor(clGrayText);
  std::u32string shown = Displayed();
  const int caret = caret_;
  // An input method's composition stands at the caret, in place of the selection.
  const int selStart = composition_.empty() ? SelStart() : caret;
  const int selLength = composition_.empty() ? SelLength() : 0;
  if (!composition_.empty()) shown.insert(static_cast<std::size_t>(caret), composition_);
  const int textHeight = canvas->TextHeight("Ag");
  const int y = area.Top + (area.Height() - textHeight) / 2;
  const int x0 = area.Left - scroll_;
  // Measures the text with the composition inserted, so positions after the caret differ from
  // those of OffsetOf while one is active.
  auto offset = [&](int i) {
    return i <= 0 ? 0 : canvas->TextWidth(Utf8(shown.substr(0, static_cast<std::size_t>(i))));
  };
  canvas->Brush()->SetStyle(bsClear);
  // The whole line is drawn in normal colours first; the selected part is then painted over it.
  canvas->TextRect(area, x0, y, Utf8(shown));
  const bool showSelection = selLength > 0 && (Focused() || !hideSelection_);
  if (showSelection) {
    const int a = offset(selStart), b = offset(selStart + selLength);
    TRect band(x0 + a, area.Top, x0 + b, area.Bottom);
    // The band is cut to the text area, but its text still starts at x0 + a, so a selection
    // scrolled partly out of view stays aligned with the line beneath it.
    band = IntersectRect(band, area);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clHighlight);
    canvas->FillRect(band);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(clHighlightText);
    canvas->TextRect(band, x0 + a, y,
                     Utf8(shown.substr(static_cast<std::size_t>(selStart),
                                       static_cast<std::size_t>(selLength))));
  }
  if (!composition_.empty()) {
    // The composition is underlined; its own caret shows where the input method edits.
    const int a = offset(caret), b = offset(caret + static_cast<int>(composition_.size()));
    canvas->Pen()->SetColor(Font()->Color());
    // Both ends are held inside the text area, because lines are not clipped to it as TextRect
    // clips text.
    canvas->MoveTo(std::max(x0 + a, area.Left), y + textHeight);
    canvas->LineTo(std::min(x0 + b, area.Right), y + textHeight);
  }
  if (CaretShown()) {
    const int at = composition_.empty() ? caret : caret + compositionCaret_;
    const int cx = x0 + offset(at);
    // The same limits as in ScrollToCaret; outside them the line would run over the margin or the
    // frame.
    if (cx >= area.Left && cx < area.Right) {
      canvas->Pen()->SetColor(Font()->Color());
      canvas->MoveTo(cx, y);
      canvas->LineTo(cx, y + textHeight);
    }
  }
}
