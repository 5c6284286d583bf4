/*
 * Makes names fit for fixed-size records and for messages, working on characters in one function
 * and on bytes in the other.
 */
#include "tools/kvxconv/names.h"

#include <cstdio>

#include "platform/core/exception.h"
#include "platform/core/text.h"

namespace kvxconv {

std::string FitName(const std::string& name) {
  std::string out;
  std::size_t bytes = 0;
  for (const char32_t c : kvplatform::Utf8ToUtf32(name)) {
    const bool control = c < 0x20 || c == 0x7F;
    std::string ch = kvplatform::Utf32ToUtf8(std::u32string(1, control ? U'_' : c));
    std::size_t size = 1;
    try {
      size = kvplatform::Utf8ToCp932(ch).size();
    } catch (const Exception&) {
      ch.assign(1, '_');
    }
    // Counted in CP932 bytes though `out` stays UTF-8: at 30, a two-byte character ends the name.
    if (bytes + size > 31) break;
    out += ch;
    bytes += size;
  }
  return out;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get escaped.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

}  // namespace kvxconv
