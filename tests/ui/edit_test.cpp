// The one-line edit: focus and tab order, typing with the keyboard and an input method,
// selection with keys and the mouse, the clipboard and undo, the limits and the look of the text.
#include <string>

#include "platform/core/component.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/forms/edit.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;
using kvplatform::ui::kCtrl;
using kvplatform::ui::kShift;

class EditTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetClientWidth(300);
    form->SetClientHeight(120);
    first = MakeEdit(10);
    second = MakeEdit(40);
    kvtest::ShowAndPaint(form);
  }
  TEdit* MakeEdit(int top) {
    TEdit* e = NewComponent<TEdit>(form);
    e->SetParent(form);
    e->SetBounds(10, top, 150, 21);
    return e;
  }
  static void Type(const std::string& text) { kvtest::TypeText(text); }
  static void Key(WORD key, unsigned shift = 0) { kvtest::PressKey(key, shift); }
  void Click(TControl* c, int x, int y) {
    const TRect r = c->ClientRectInForm();
    hl::ClickAt(Now() + 1, r.Left + x, r.Top + y + form->MenuBarHeight());
    kvtest::WaitMs(3);
  }

  TForm* form = nullptr;
  TEdit* first = nullptr;
  TEdit* second = nullptr;
};

TEST_F(EditTest, TabMovesTheFocusAndTextGoesToTheFocusedEdit) {
  std::string changes;
  first->OnChange = [&](TObject*) { changes += first->Text() + ";"; };
  // A form shows with the focus on its first control in tab order.
  EXPECT_TRUE(first->Focused());
  Type("ab");
  Type("日本語");  // committed by an input method
  EXPECT_EQ(first->Text(), "ab日本語");
  EXPECT_EQ(changes, "a;ab;ab日;ab日本;ab日本語;");  // each character as it is typed
  EXPECT_EQ(first->SelStart(), 5);
  Key(VK_TAB);
  EXPECT_TRUE(second->Focused());
  Type("z");
  EXPECT_EQ(second->Text(), "z");
  Key(VK_TAB, kShift);
  EXPECT_TRUE(first->Focused());
  // AutoSelect: reached with Tab, the whole text is selected, so typing replaces it.
  EXPECT_EQ(first->SelLength(), 5);
  second->SetTabOrder(0);
  first->SetTabOrder(1);
  second->SetFocus();
  Key(VK_TAB);
  EXPECT_TRUE(first->Focused());
  // A click focuses too.
  Click(second, 5, 5);
  EXPECT_TRUE(second->Focused());
}

TEST_F(EditTest, KeysAndTheMouseMoveTheCaretAndSelect) {
  first->SetFocus();
  Type("one two three");
  Key(VK_HOME);
  Key(VK_RIGHT, kShift);
  Key(VK_RIGHT, kShift);
  EXPECT_EQ(first->SelText(), "on");
  Key(VK_RIGHT, kCtrl | kShift);
  EXPECT_EQ(first->SelText(), "one ");
  Key(VK_END, kShift);
  EXPECT_EQ(first->SelStart(), 0);
  EXPECT_EQ(first->SelLength(), 13);
  Key(VK_LEFT);  // a selection collapses to its start
  EXPECT_EQ(first->SelLength(), 0);
  EXPECT_EQ(first->SelStart(), 0);
  Key(VK_RIGHT);
  Key(VK_RIGHT);
  Key(VK_DELETE);
  EXPECT_EQ(first->Text(), "on two three");
  // A double click selects the word under the pointer.
  TCanvas measure;
  measure.Font()->Assign(*first->Font());
  const int x = 3 + measure.TextWidth("on tw");
  Click(first, x, 10);
  Click(first, x, 10);
  EXPECT_EQ(first->SelText(), "two");
  // SelText replaces the selection.
  first->SetSelText("2");
  EXPECT_EQ(first->Text(), "on 2 three");
}

TEST_F(EditTest, ClipboardUndoAndLimits) {
  first->SetFocus();
  Type("hello");
  Key('A', kCtrl);
  Key('C', kCtrl);
  EXPECT_EQ(Clipboard()->AsText(), "hello");
  Key(VK_END);
  Key('V', kCtrl);
  EXPECT_EQ(first->Text(), "hellohello");
  Key('Z', kCtrl);
  EXPECT_EQ(first->Text(), "hello");
  Key(VK_HOME);
  Key(VK_RIGHT, kShift);
  Key('X', kCtrl);
  EXPECT_EQ(first->Text(), "ello");
  EXPECT_EQ(Clipboard()->AsText(), "h");
  // Only the first line of a pasted text, and only what MaxLength leaves room for.
  first->SetText("");
  first->SetMaxLength(6);
  Clipboard()->SetAsText("abcdefgh\nsecond");
  hl::ResetScript();
  Key(VK_INSERT, kShift);
  EXPECT_EQ(first->Text(), "abcdef");
  EXPECT_GT(hl::BeepsHeard(), 0);
  Type("x");
  EXPECT_EQ(first->Text(), "abcdef");
  // Read-only: nothing typed or pasted changes it, copying still works.
  first->SetMaxLength(0);
  first->SetReadOnly(true);
  Type("q");
  Key(VK_BACK);
  EXPECT_EQ(first->Text(), "abcdef");
  // Upper case: typed and pasted letters become capitals.
  second->SetFocus();
  second->SetCharCase(ecUpperCase);
  Type("mixed");
  EXPECT_EQ(second->Text(), "MIXED");
}

TEST_F(EditTest, TheContextMenuPastesWithoutKeyPress) {
  int presses = 0;
  first->OnKeyPress = [&](TObject*, char32_t&) { ++presses; };
  first->SetFocus();
  Clipboard()->SetAsText("menu");
  // The right button opens the menu at the pointer and waits for a choice: Escape gives none.
  const TRect r = first->ClientRectInForm();
  hl::ClickAt(Now() + 1, r.Left + 5, r.Top + 5 + form->MenuBarHeight(), 2);
  hl::KeyAt(Now() + 3, VK_ESCAPE);
  kvtest::WaitMs(6);
  EXPECT_EQ(first->Text(), "");
  // Down three times reaches Paste (Undo is not available, the separator is skipped); the menu
  // key opens the same menu.
  hl::KeyAt(Now() + 1, VK_APPS);
  hl::KeyAt(Now() + 2, VK_DOWN);
  hl::KeyAt(Now() + 3, VK_DOWN);
  hl::KeyAt(Now() + 4, VK_DOWN);
  hl::KeyAt(Now() + 5, VK_RETURN);
  kvtest::WaitMs(8);
  EXPECT_EQ(first->Text(), "menu");
  EXPECT_EQ(presses, 0);
  // Shift+F10 as well: Select All.
  hl::KeyAt(Now() + 1, VK_F10, kShift);
  hl::KeyAt(Now() + 2, 'A');
  kvtest::WaitMs(5);
  EXPECT_EQ(first->SelText(), "menu");
}

// The text area inside the sunken frame, in form coordinates.
TRect Inside(TControl* c) {
  TRect r = c->ClientRectInForm();
  return TRect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3);
}

TEST_F(EditTest, PasswordCompositionAndScrollingShowInThePixels) {
  first->SetFocus();
  first->SetPasswordChar(U'*');
  Type("secret");
  EXPECT_EQ(first->Text(), "secret");
  // Unfocused, it looks exactly like an edit that holds six stars.
  TEdit* stars = MakeEdit(70);
  stars->SetText("******");
  second->SetFocus();
  kvtest::WaitMs(2);
  const auto shot = kvplatform::ui::CaptureWindow(form->Handle());
  const TRect a = Inside(first), b = Inside(stars);
  int differing = 0, inked = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const std::uint32_t p = shot.At(a.Left + x, a.Top + y + form->MenuBarHeight());
      differing += p != shot.At(b.Left + x, b.Top + y + form->MenuBarHeight());
      inked += p != 0xFFFFFF;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 6);
  // An input method's composition is drawn at the caret before it is committed.
  second->SetFocus();
  const TRect before = kvtest::InkBounds(form, Inside(second), kvtest::IsNot(0xFFFFFF));
  hl::ComposeAt(Now() + 1, "にほん");
  kvtest::WaitMs(3);
  const TRect during = kvtest::InkBounds(form, Inside(second), kvtest::IsNot(0xFFFFFF));
  EXPECT_GT(during.Width(), before.Width() + 20);
  EXPECT_EQ(second->Text(), "");
  // A long text scrolls so the caret stays inside the box.
  Type("a long text that is much wider than the box it is typed into");
  const TRect tail = kvtest::InkBounds(form, Inside(second), kvtest::IsNot(0xFFFFFF));
  EXPECT_GT(tail.Right, Inside(second).Right - 4);
}

}  // namespace
