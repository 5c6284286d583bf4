#include "platform/graphics/realized_font.h"

#include <cmath>
#include <cstdlib>

#include FT_TRUETYPE_TABLES_H

namespace kvgraphics {

namespace {
// The character height the platform gives a font asked for with height 0.
constexpr int kDefaultEm = 16;
}  // namespace

RealizedFont::RealizedFont(const LOGFONT& lf) : lf_(lf) {
  std::string family = lf.lfFaceName;
  vertical_ = !family.empty() && family[0] == '@';
  if (vertical_) family.erase(0, 1);
  escapement_ = ((lf.lfEscapement % 3600) + 3600) % 3600;
  const bool bold = lf.lfWeight >= 600;
  const bool italic = lf.lfItalic != 0;
  bold_ = bold;
  italic_ = italic;

  std::lock_guard lock(TextLock());
  primary_ = MatchFace(family, bold, italic);
  fallback_ = FallbackFace(bold, italic);
  latin_ = LatinFace(primary_, bold, italic);
  synthBold_ = bold && !primary_.bold;

  // The deepest descent of the Latin face, in the primary face's units. A horizontal line sets
  // the Latin letters on the Japanese face's baseline, so its cell reaches down far enough for
  // their descenders: the Japanese glyphs fill the one-em cell from top to bottom, and no
  // baseline within that em leaves room below for the Latin face's descenders.
  const FaceAtSize& unit = SizedFace(primary_, 64 * kDefaultEm);
  int cellAscent = 0, cellDescent = 0;
  CellMetrics(unit.face, cellAscent, cellDescent);
  const double upem = unit.face->units_per_EM;
  double latinDescent = 0;
  if (latin_) {
    const FaceAtSize& latinUnit = SizedFace(*latin_, 64 * kDefaultEm);
    int latinAscent = 0, latinDeepest = 0;
    CellMetrics(latinUnit.face, latinAscent, latinDeepest);
    latinDescent = latinDeepest * upem / latinUnit.face->units_per_EM;
  }
  const double cellBelow = vertical_ ? cellDescent : std::max<double>(cellDescent, latinDescent);

  // The em size: a negative height is the character height itself; a positive one is the
  // cell (ascent plus descent), which the em is scaled to fit.
  if (lf.lfHeight < 0) em_ = 64L * -lf.lfHeight;
  else if (lf.lfHeight > 0) em_ = std::lround(64.0 * lf.lfHeight * upem / (cellAscent + cellBelow));
  else em_ = 64L * kDefaultEm;
  if (em_ < 64) em_ = 64;

  const double scale = em_ / 64.0 / upem;
  ascent_ = static_cast<int>(std::lround(cellAscent * scale));
  descent_ = static_cast<int>(std::lround(cellDescent * scale));
  const int latinBelow = static_cast<int>(std::ceil(latinDescent * scale - 1e-6));
  // A column keeps its one-em width: its upright Japanese glyphs stand centred across it, on no
  // baseline, and the Latin letters lying along it are raised until their descenders fit.
  if (vertical_) latinRaise_ = std::max(0, latinBelow - descent_);
  else descent_ = std::max(descent_, latinBelow);
  if (lf.lfHeight > 0) descent_ = lf.lfHeight - ascent_;  // the cell is exactly what was asked

  FT_Face face = unit.face;
  lineThickness_ = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
  underlineOffset_ = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) {
    strikeOutOffset_ = static_cast<int>(std::lround(os2->yStrikeoutPosition * scale));
    aveCharWidth_ = static_cast<int>(std::lround(os2->xAvgCharWidth * scale));
  }
  if (strikeOutOffset_ <= 0) strikeOutOffset_ = (ascent_ * 3 + 5) / 10;
  if (aveCharWidth_ <= 0) aveCharWidth_ = std::max(1, static_cast<int>(em_ / 64 / 2));
}

FaceChoice RealizedFont::FaceFor(char32_t c) const {
  auto has = [c](const FaceAtSize& f) { return FT_Get_Char_Index(f.face, c) != 0; };
  // What is made up depends on the file chosen, so a Latin face with its own bold is left alone
  // even when the primary is emboldened.
  auto choose = [this](const FaceFile& file, const FaceAtSize& sized) {
    return FaceChoice{&sized, bold_ && !file.bold, italic_ && !file.italic};
  };
  if (latin_ && c >= 0x20 && c < 0x7F && has(Latin())) {
    FaceChoice latin = choose(*latin_, Latin());
    latin.raise = latinRaise_;
    return latin;
  }
  if (HasFallback() && !has(Primary()) && has(Fallback())) return choose(fallback_, Fallback());
  // A character that no face has also ends here.
  return choose(primary_, Primary());
}

}  // namespace kvgraphics

HFONT CreateFontIndirect(const LOGFONT& lf) {
  return std::make_shared<const kvgraphics::RealizedFont>(lf);
}

const LOGFONT& GetLogFont(const HFONT& font) { return font->Log(); }

bool GetObject(const HFONT& font, LOGFONT* lf) {
  if (!font || !lf) return false;
  *lf = font->Log();
  return true;
}
