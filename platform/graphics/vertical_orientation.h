// Which characters stand upright in a vertical line of an "@" face: those written with two
// bytes in the Japanese code page (kana, kanji, full-width forms and symbols, Greek and
// Cyrillic), as the platform's vertical faces do; other characters lie turned with the line, and
// so do the few double-byte signs that read along it but have no turned vertical form (－, −,
// ⇒, ⇔, ≪, ≫, ∽).
#pragma once

namespace kvgraphics {

bool IsUprightInColumn(char32_t c);

}  // namespace kvgraphics
