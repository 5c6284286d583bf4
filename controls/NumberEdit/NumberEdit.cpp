/*
 * Guards the number by building the whole text a keystroke would produce and testing that, instead
 * of judging the character alone. KeyPress gets the candidate from Candidate and InsertString,
 * passes it to IsValidValue, and hands the key to the base edit only if it was not set to 0. The
 * text is the sole store of the number, so GetValue converts it on each call and SetValue just
 * rewrites it.
 */
#include "controls/NumberEdit/NumberEdit.h"

#include <algorithm>

#include "platform/core/component.h"
#include "platform/core/sysutils.h"
#include "platform/core/text.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/winuser.h"

TNumberEdit::TNumberEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetText("0"); }

TNumberEdit::~TNumberEdit() = default;

int TNumberEdit::GetValue() {
  // A lone "-" is answered without touching the text, so reading the value while a negative number
  // is being typed does not wipe the sign.
  if (Text() == "-") return FMinValue;
  try {
    return StrToInt(Text());
  } catch (const EConvertError&) {
    // Reading can change the control: text that does not convert, including empty text, is
    // overwritten here.
    SetText(IntToStr(FMinValue));
    return FMinValue;
  }
}

void TNumberEdit::SetValue(int v) {
  if (RangeInForce()) {
    if (v < FMinValue) v = FMinValue;
    else if (v > FMaxValue) v = FMaxValue;
  }
  SetText(IntToStr(v));
}

bool TNumberEdit::IsValidValue(const std::string& s) {
  int value = 0;
  try {
    value = StrToInt(s);
  } catch (const EConvertError&) {
    return false;
  }
  if (!RangeInForce()) return true;
  return FMinValue <= value && value <= FMaxValue;
}

std::string TNumberEdit::InsertString(const std::string& text, const std::string& insert, int index,
                                      int count) {
  std::u32string chars = kvplatform::Utf8ToUtf32(text);
  // Positions count code points, not bytes. An index below 1 means the start and one past the end
  // appends, while the count stops at the end of the text. For example "1234" with "9" at index 2,
  // count 2, gives "194".
  const std::size_t at = std::min(static_cast<std::size_t>(std::max(index - 1, 0)), chars.size());
  chars.erase(at, std::min(static_cast<std::size_t>(std::max(count, 0)), chars.size() - at));
  chars.insert(at, kvplatform::Utf8ToUtf32(insert));
  return kvplatform::Utf32ToUtf8(chars);
}

std::string TNumberEdit::Candidate(const std::string& insert) {
  // SelStart is 0-based, hence the + 1.
  return InsertString(Text(), insert, SelStart() + 1, SelLength());
}

void TNumberEdit::KeyPress(char32_t& Key) {
  switch (Key) {
    case 3:
    case 8:
    case 24:
    case 26: break;  // copy, Backspace, cut and undo go through untested
    case 22: {
      const std::string pasted = Clipboard()->AsText();
      bool ok = !pasted.empty();
      if (ok) {
        const std::string candidate = Candidate(pasted);
        // An x anywhere refuses the paste before conversion, which keeps hexadecimal spellings
        // out.
        const bool hasX = candidate.find_first_of("xX") != std::string::npos;
        const bool fits =
            MaxLength() <= 0 ||
            static_cast<int>(kvplatform::Utf8ToUtf32(candidate).size()) <= MaxLength();
        ok = !hasX && fits && IsValidValue(candidate);
      }
      if (!ok) Key = 0;
      break;
    }
    default:
      if (Key == '-' || (Key >= '0' && Key <= '9')) {
        // With the range 0 to 100, typing 7 after "50" makes the candidate "507", which is
        // refused.
        std::string candidate = Candidate(std::string(1, static_cast<char>(Key)));
        if (candidate == "-") candidate = IntToStr(FMinValue);
        if (!IsValidValue(candidate)) Key = 0;
      } else {
        Key = 0;
      }
      break;
  }
  if (Key == 0) {
    MessageBeep(MB_OK);
    return;
  }
  TCustomEdit::KeyPress(Key);
}

namespace NumberEdit {
void Register() { kvplatform::RegisterComponents("QZW Common", {"TNumberEdit"}); }
}  // namespace NumberEdit
