#include "platform/graphics/vertical_orientation.h"

#include <string>

#include "platform/core/text.h"

namespace kvgraphics {

namespace {

bool InCjkBlocks(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// Double-byte characters that read along the line, whose vertical form the Japanese faces lack
// or draw unturned: the full-width hyphen-minus (as in 1－2) and the minus sign, the double
// arrows and much-less/greater signs, and the reversed tilde. In a column they turn with the line,
// as a reader expects and as the faces' own vertical forms turn ー, ～, → and ＜.
bool TurnsWithTheLine(char32_t c) {
  switch (c) {
    case 0xFF0D:  // －
    case 0x2212:  // −
    case 0x21D2:  // ⇒
    case 0x21D4:  // ⇔
    case 0x226A:  // ≪
    case 0x226B:  // ≫
    case 0x223D:  // ∽
      return true;
    default: return false;
  }
}

}  // namespace

bool IsUprightInColumn(char32_t c) {
  if (c < 0x80) return false;
  if (TurnsWithTheLine(c)) return false;
  if (c >= 0xFF61 && c <= 0xFF9F) return false;  // half-width katakana are single bytes
  if (InCjkBlocks(c)) return true;
  try {
    return kvplatform::Utf8ToCp932(kvplatform::Utf32ToUtf8(std::u32string(1, c))).size() == 2;
  } catch (const std::exception&) {
    return false;  // not in the code page: treat as Latin-like
  }
}

}  // namespace kvgraphics
