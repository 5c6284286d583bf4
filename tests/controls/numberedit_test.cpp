// TNumberEdit: what typing and pasting may do to the text, the value read and written, and the
// beep of a refusal, driven by scripted keys and text as a user types.
#include <string>

#include "controls/NumberEdit/NumberEdit.h"
#include "platform/core/component.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;

// The fixture gives a test its own form with a single edit that holds the focus. The scripted keys
// name no target, so the focus set at the end of SetUp is what leads them to this edit.
class NumberEditTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetClientWidth(200);
    form->SetClientHeight(60);
    edit = NewComponent<TNumberEdit>(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 120, 21);
    kvtest::ShowAndPaint(form);
    edit->SetFocus();
  }
  static void Type(const std::string& text) { kvtest::TypeText(text); }
  static void Key(WORD key, unsigned shift = 0) { kvtest::PressKey(key, shift); }
  // The start is set first and the length is counted from it. A length of 0 leaves a bare caret,
  // so typing inserts instead of replacing.
  void Select(int start, int length) {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
  }
  // A pair of zeros stands for no range at all: after Range(0, 0) the tests type 123456789 and
  // write -99999 without a refusal or a clamp.
  void Range(int min, int max) {
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
  }

  TForm* form = nullptr;
  TNumberEdit* edit = nullptr;
};

TEST_F(NumberEditTest, ANewControlShowsZeroAndIsRegistered) {
  EXPECT_EQ(edit->Text(), "0");
  EXPECT_EQ(edit->GetValue(), 0);
  NumberEdit::Register();
  EXPECT_TRUE(kvplatform::PaletteHas("QZW Common", "TNumberEdit"));
}

TEST_F(NumberEditTest, TypedCharactersAreTestedAgainstTheRange) {
  struct Case {
    const char* name;
    int min, max;
    const char* text;
    int selStart, selLength;
    const char* typed;
    const char* after;
    // True when the character is refused; the text then stays as it was.
    bool beeps;
  } cases[] = {
      {"digit over the whole selection", 1, 12, "1", 0, 1, "5", "5", false},
      {"digit that leaves the range", 1, 12, "1", 1, 0, "5", "1", true},
      {"digit that stays in range", 1, 12, "1", 1, 0, "2", "12", false},
      {"any integer without a range", 0, 0, "12", 2, 0, "3456789", "123456789", false},
      {"a lone minus reads as the minimum", -5, 5, "", 0, 0, "-", "-", false},
      {"a letter", 0, 0, "7", 1, 0, "a", "7", true},
      {"a space", 0, 0, "7", 1, 0, " ", "7", true},
      {"a plus sign", 0, 0, "7", 0, 0, "+", "7", true},
      {"a full-width digit typed by an input method", 0, 0, "7", 1, 0, "５", "7", true},
      {"a number past 32 bits", 0, 0, "214748364", 9, 0, "8", "214748364", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Range(c.min, c.max);
    edit->SetText(c.text);
    // The selection needs the text in place first, and it decides what a digit makes. With the
    // range 1 to 12 and the text "1", a 5 typed over the selection gives 5 and is taken, while a 5
    // typed after the 1 would give 15 and is refused.
    Select(c.selStart, c.selLength);
    // Drops the beeps of earlier rows, so the count read below belongs to this row's typing.
    hl::ResetScript();
    Type(c.typed);
    EXPECT_EQ(edit->Text(), c.after);
    EXPECT_EQ(hl::BeepsHeard() > 0, c.beeps);
  }
  Range(-5, 5);
  edit->SetText("-");
  // A lone minus reads as the minimum, here -5, but the read does not write that number back as it
  // does for an empty text.
  EXPECT_EQ(edit->GetValue(), -5);
  EXPECT_EQ(edit->Text(), "-");  // the lone sign stays while typing
}

TEST_F(NumberEditTest, ValueWritesClampedAndReadsRepaired) {
  Range(1, 12);
  edit->SetValue(20);
  EXPECT_EQ(edit->Text(), "12");
  edit->SetValue(-3);
  EXPECT_EQ(edit->Text(), "1");
  Range(0, 0);
  edit->SetValue(-99999);
  EXPECT_EQ(edit->Text(), "-99999");  // no range, no clamping
  // Bounds changed later do not re-check the text.
  Range(1, 12);
  EXPECT_EQ(edit->Text(), "-99999");
  EXPECT_EQ(edit->GetValue(), -99999);
  // Backspace may empty the text; the next read writes the minimum into it.
  edit->SetText("7");
  // The caret has to stand after the 7, or Backspace would find nothing before it to delete.
  edit->SetSelStart(1);
  Key(VK_BACK);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(edit->GetValue(), 1);
  EXPECT_EQ(edit->Text(), "1");
}

TEST_F(NumberEditTest, ThePasteKeyIsTestedAndOtherPastesAreNot) {
  struct Case {
    const char* name;
    const char* clipboard;
    // 0 sets no limit: the one-character "7" is accepted with it.
    int maxLength;
    const char* after;
  } cases[] = {
      {"a number in range", "7", 0, "7"}, {"a hexadecimal form", "0x1f", 0, ""},
      {"an upper-case x", "0X1F", 0, ""}, {"longer than MaxLength", "42", 1, ""},
      {"out of the range", "13", 0, ""},  {"an empty clipboard", "", 0, ""},
  };
  Range(1, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetText("");
    edit->SetMaxLength(c.maxLength);
    Clipboard()->SetAsText(c.clipboard);
    hl::ResetScript();
    Key('V', kvplatform::ui::kCtrl);
    EXPECT_EQ(edit->Text(), c.after);
    // The text was emptied before the key, so an empty result means a refused paste and a beep is
    // due. Pasting from an empty clipboard counts as a refusal too.
    EXPECT_EQ(hl::BeepsHeard() > 0, std::string(c.after).empty());
  }
  // Shift+Insert pastes without the test; Value then repairs the text.
  edit->SetMaxLength(0);
  edit->SetText("");
  Clipboard()->SetAsText("abc");
  Key(VK_INSERT, kvplatform::ui::kShift);
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_EQ(edit->GetValue(), 1);
  EXPECT_EQ(edit->Text(), "1");
}

TEST_F(NumberEditTest, InsertStringReplacesCountCharactersAtAOneBasedIndex) {
  // Index 2 with count 2 cuts "23" out of "1234" and puts "x" in its place. Index 3 on the
  // two-character "12" lies just past the end and so appends.
  EXPECT_EQ(edit->InsertString("1234", "x", 2, 2), "1x4");
  EXPECT_EQ(edit->InsertString("", "5", 1, 0), "5");
  EXPECT_EQ(edit->InsertString("12", "3", 3, 0), "123");
  // These are the edges of a signed 32-bit integer: -2147483648 still fits, 2147483648 is one too
  // many. No range has been set here, so the number's form and size decide alone.
  EXPECT_TRUE(edit->IsValidValue("-2147483648"));
  EXPECT_FALSE(edit->IsValidValue("2147483648"));
  EXPECT_FALSE(edit->IsValidValue(" 1"));
}

}  // namespace
