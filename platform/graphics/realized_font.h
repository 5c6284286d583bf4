// A font made from a logical description: the faces it draws with, at its pixel size, and the
// cell metrics that text measuring and placing use. Shared through HFONT, never changed.
#pragma once

#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"

namespace kvgraphics {

class TRealizedFont {
 public:
  explicit TRealizedFont(const LOGFONT& lf);

  const LOGFONT& Log() const { return lf_; }
  // The face name began with "@": CJK characters stand upright across the line.
  bool Vertical() const { return vertical_; }
  // The line's angle, counter-clockwise, in tenths of a degree (0..3599).
  int Escapement() const { return escapement_; }

  const TSizedFace& Primary() const { return SizedFace(primary_, em_); }
  const TSizedFace& Fallback() const { return SizedFace(fallback_, em_); }
  bool HasFallback() const { return !(fallback_ == primary_); }

  // Pixels.
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int Height() const { return ascent_ + descent_; }
  int AveCharWidth() const { return aveCharWidth_; }
  int UnderlineOffset() const { return underlineOffset_; }  // below the baseline
  int StrikeOutOffset() const { return strikeOutOffset_; }  // above the baseline
  int LineThickness() const { return lineThickness_; }

  bool SynthBold() const { return synthBold_; }
  bool SynthItalic() const { return synthItalic_; }
  // Extra advance of each glyph of a synthetic bold font, in 26.6 pixels.
  long BoldStrength() const { return synthBold_ ? em_ / 24 : 0; }

 private:
  LOGFONT lf_;
  bool vertical_ = false;
  int escapement_ = 0;
  TFaceFile primary_;
  TFaceFile fallback_;
  long em_ = 0;
  int ascent_ = 0, descent_ = 0, aveCharWidth_ = 0;
  int underlineOffset_ = 0, strikeOutOffset_ = 0, lineThickness_ = 1;
  bool synthBold_ = false, synthItalic_ = false;
};

}  // namespace kvgraphics
