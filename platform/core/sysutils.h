// The framework's number conversions. StrToInt accepts an optional minus sign followed by
// decimal digits within the signed 32-bit range; anything else (blanks, a plus sign, an empty
// text, other notations, an overflow) raises EConvertError.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/exception.h"

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

int StrToInt(std::string_view text);
std::string IntToStr(int value);
