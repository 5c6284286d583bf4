// The framework's one-line edit control. It takes the keyboard focus (click, Tab), shows a caret
// and a selection, scrolls a long text sideways, and edits as users expect: typing, Backspace and
// Delete, Left/Right/Home/End with Shift to select and Ctrl to move by words, a double click
// selects a word, the mouse drags a selection; cut, copy, paste and undo through the control
// characters 24, 3, 22 and 26 (Ctrl+X, C, V, Z), and also through Shift+Delete, Ctrl+Insert,
// Shift+Insert and the context menu of the right button, which do not pass through KeyPress.
// Typed and committed text arrives through KeyPress one character at a time, so an input
// method's Japanese is typed as ASCII is; the composition is shown in place at the caret.
// The caret shows only while the edit has the focus, and blinks (kCaretBlinkMs on, as long
// off), starting shown again at every key, click and move of the caret.
//
// KeyPress is the dynamic key-press handler: it raises OnKeyPress, then acts on the key if it is
// still not 0. A derived control that filters input overrides it and calls this one for what it
// lets through.
//
// Positions and lengths (SelStart, SelLength, MaxLength) count characters (code points); the
// text is UTF-8. User-interface thread only, as every control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/forms/control.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/timer.h"

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TCustomEdit : public TGraphicControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  static constexpr std::uint32_t kCaretBlinkMs = 530;
  // Whether the caret is drawn now (focused, and in the shown half of its blink).
  bool CaretShown() const;

  std::string Text() const { return Caption(); }
  void SetText(const std::string& utf8);

  int SelStart() const;
  void SetSelStart(int value);
  int SelLength() const;
  void SetSelLength(int value);
  std::string SelText() const;
  // Replaces the selection (or inserts at the caret) and leaves the caret after the new text.
  void SetSelText(const std::string& utf8);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  bool CanUndo() const { return undo_.has_value(); }
  // Undoes the last change; undoing again redoes it.
  void Undo();

  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value) { maxLength_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  char32_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char32_t value);
  TEditCharCase CharCase() const { return charCase_; }
  // Changing it converts the text.
  void SetCharCase(TEditCharCase value);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);  // bsSingle (a sunken frame) or bsNone
  bool Modified = false;                        // set by every change the user makes

  TNotifyEvent OnChange;

  void Paint() override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  void Composition(const std::string& text, int caret) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoEnter() override;
  void DoExit() override;
  // Without a PopupMenu of its own (or an OnContextPopup that takes the request), the
  // standard menu: Undo, Cut, Copy, Paste, Delete, Select All.
  bool DoContextPopup(TPoint pos) override;

 protected:
  void TextChanged() override;
  // The text changed (by the user or the program): raises OnChange.
  virtual void Change();

 private:
  struct Snapshot {
    std::u32string text;
    int anchor = 0, caret = 0;
  };

  // Replaces [from, to) by `with` as the user's edit: undo, Modified, MaxLength cut.
  void ReplaceRange(int from, int to, std::u32string with);
  void Select(int anchor, int caret);
  void MoveCaret(int to, bool extend);
  int WordStart(int from) const;
  int WordEnd(int from) const;
  std::u32string Displayed() const;  // the text as shown (password characters)
  // Pixel offset of character position `i` from the text's origin.
  int OffsetOf(int i);
  int PositionAt(int x);
  TRect TextArea() const;
  void ScrollToCaret();
  void ShowContextMenu(int x, int y);
  // The caret is shown from now on, and blinks from here.
  void RestartCaret();
  std::u32string Cased(std::u32string text) const;

  std::u32string text_;  // the caption as characters
  int anchor_ = 0, caret_ = 0;
  int scroll_ = 0;  // pixels of text scrolled out at the left
  std::u32string composition_;
  int compositionCaret_ = 0;
  std::optional<Snapshot> undo_;
  bool settingText_ = false;  // the caption changes as an edit of ours, not the program's
  bool dragging_ = false;
  TTimer caretTimer_{nullptr};
  std::uint32_t caretSince_ = 0;  // tick from which the caret blinks
  std::uint32_t lastClick_ = 0;
  int lastClickPos_ = -1;
  int maxLength_ = 0;
  bool readOnly_ = false;
  char32_t passwordChar_ = 0;
  TEditCharCase charCase_ = ecNormal;
  bool autoSelect_ = true;
  bool hideSelection_ = true;
  TFormBorderStyle borderStyle_ = bsSingle;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};
