// A font made from a logical description: the faces it draws with, at its pixel size, and the
// cell metrics that text measuring and placing use. Shared through HFONT, never changed.
#pragma once

#include <optional>

#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"

namespace kvgraphics {

// The face that draws a character, and what must be made up for it: a face without its own
// bold or italic is emboldened or slanted.
struct FaceChoice {
  const FaceAtSize* face = nullptr;
  bool synthBold = false;
  bool synthItalic = false;
  int raise = 0;  // pixels its baseline sits above the line's
};

class RealizedFont {
 public:
  explicit RealizedFont(const LOGFONT& lf);

  const LOGFONT& Log() const { return lf_; }
  // The face name began with "@": CJK characters stand upright across the line.
  bool Vertical() const { return vertical_; }
  // The line's angle, counter-clockwise, in tenths of a degree (0..3599).
  int Escapement() const { return escapement_; }

  const FaceAtSize& Primary() const { return SizedFace(primary_, em_); }
  const FaceAtSize& Fallback() const { return SizedFace(fallback_, em_); }
  bool HasFallback() const { return !(fallback_ == primary_); }
  // The face for the ASCII characters of a proportional Japanese face (see LatinFace).
  const FaceAtSize& Latin() const { return SizedFace(*latin_, em_); }
  // Which face draws `c`: the Latin face for ASCII where there is one, else the primary face,
  // else the fallback where only it has the character. Hold TextLock().
  FaceChoice FaceFor(char32_t c) const;

  // Pixels.
  int Ascent() const { return ascent_; }
  int Height() const { return ascent_ + descent_; }
  int AveCharWidth() const { return aveCharWidth_; }
  int UnderlineOffset() const { return underlineOffset_; }  // below the baseline
  int StrikeOutOffset() const { return strikeOutOffset_; }  // above the baseline
  int LineThickness() const { return lineThickness_; }

  // Whether the primary face is emboldened.
  bool SynthBold() const { return synthBold_; }
  // How far the outlines of an emboldened face are widened, in 26.6 pixels. Its glyphs advance
  // one pixel further whatever the size, as the platform's synthetic bold does.
  long BoldStrength() const { return em_ / 24; }
  static constexpr int kBoldAdvance = 1;

 private:
  LOGFONT lf_;
  bool vertical_ = false;
  int escapement_ = 0;
  FaceFile primary_;
  FaceFile fallback_;
  std::optional<FaceFile> latin_;
  // The Latin face's descenders reach deeper than the Japanese face's one-em cell allows. A
  // horizontal line shares one baseline and its cell reaches down to them; a vertical one keeps
  // its one-em width and raises the Latin baseline by this much instead.
  int latinRaise_ = 0;
  bool bold_ = false, italic_ = false;  // asked for
  long em_ = 0;
  int ascent_ = 0, descent_ = 0, aveCharWidth_ = 0;
  int underlineOffset_ = 0, strikeOutOffset_ = 0, lineThickness_ = 1;
  bool synthBold_ = false;
};

}  // namespace kvgraphics
