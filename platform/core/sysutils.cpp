/*
 * Converts between int and decimal text, strictly in the parsing direction: the whole text must be
 * one number.
 */
#include "platform/core/sysutils.h"

#include <charconv>

int StrToInt(std::string_view text) {
  int value = 0;
  // from_chars takes a leading minus and nothing else before the digits.
  const bool plain =
      !text.empty() && text[0] != '+' && !(text[0] == '-' && (text.size() == 1 || text[1] == '-'));
  const auto [end, error] = plain
                                ? std::from_chars(text.data(), text.data() + text.size(), value)
                                : std::from_chars_result{text.data(), std::errc::invalid_argument};
  // from_chars stops at the first character it cannot use, so "12x" yields 12 without an error and
  // only the end check rejects it.
  if (error != std::errc() || end != text.data() + text.size())
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

std::string IntToStr(int value) { return std::to_string(value); }
