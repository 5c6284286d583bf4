// TNumberEdit: a one-line edit that only ever holds an integer, within a range when its two
// bounds differ (equal bounds, 0 and 0 at first, mean no range). Typed characters and text
// pasted with the paste key are tested before the edit takes them; a refusal beeps and leaves
// the text as it was. A lone "-" is accepted while typing (it reads as the minimum), so a
// negative number can be typed from its sign. Pasting with Shift+Insert or the context menu is
// not tested; a text that then does not convert is repaired by the next read of Value.
#pragma once

#include <string>

#include "platform/ui/forms/edit.h"

class TNumberEdit : public TCustomEdit {
 public:
  explicit TNumberEdit(TComponent* AOwner);
  ~TNumberEdit() override;

  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int value) { FMaxValue = value; }
  int MinValue() const { return FMinValue; }
  void SetMinValue(int value) { FMinValue = value; }
  int Value() { return GetValue(); }

  // The number the text holds; a text that does not convert becomes the minimum.
  int GetValue();
  // Writes `v` as the text, clamped into the range when there is one.
  void SetValue(int v);
  bool IsValidValue(const std::string& s);
  // `text` with `count` characters removed at the 1-based position `index` and `insert` put
  // there: the text as it will be once the selection is replaced.
  std::string InsertString(const std::string& text, const std::string& insert, int index,
                           int count);
  void KeyPress(char32_t& Key) override;

 protected:
  int FMaxValue = 0;
  int FMinValue = 0;

 private:
  bool RangeInForce() const { return FMinValue != FMaxValue; }
  // The candidate text typed or pasted at the selection.
  std::string Candidate(const std::string& insert);
};

namespace NumberEdit {
// Puts TNumberEdit on the palette page "QZW Common".
void Register();
}  // namespace NumberEdit
