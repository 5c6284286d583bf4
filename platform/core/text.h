// Text conversions. Strings are UTF-8 inside the program; CP932 (Shift_JIS) appears only where a
// stored format holds it and is converted at that boundary.
#pragma once

#include <string>
#include <string_view>

namespace kvplatform {

// Both raise Exception on bytes that are not valid in the source encoding or that the target
// encoding cannot represent.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// Decodes UTF-8 to code points; invalid sequences become U+FFFD, so drawing text never fails.
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view text);

// ASCII-only case folding, the rule for resource names and types.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kvplatform
