/*
 * Turns a line of text into placed glyphs and a start position for each character. ShapeLine has
 * Segment cut the text into runs, shapes each run with HarfBuzz and carries a whole-pixel pen from
 * one run to the next. HarfBuzz's 26.6 offsets, with y up, become line-space pixels with v down.
 */
#include "platform/graphics/text_shaper.h"

#include <memory>

#include <algorithm>
#include <cmath>

#include "platform/graphics/vertical_orientation.h"

namespace kvgraphics {

namespace {

// A half-open range of characters that one shaping call can take: one sized face and one
// direction.
struct FaceRun {
  std::size_t begin = 0, end = 0;
  FaceChoice face;
  bool upright = false;
};

std::vector<FaceRun> Segment(const RealizedFont& font, std::u32string_view text) {
  std::vector<FaceRun> runs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const FaceChoice face = font.FaceFor(c);
    const bool upright = font.Vertical() && IsUprightInColumn(c);
    if (!runs.empty() && runs.back().face.face == face.face && runs.back().upright == upright &&
        runs.back().end == i) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, face, upright});
    }
  }
  return runs;
}

}  // namespace

ShapedLine ShapeLine(const RealizedFont& font, std::u32string_view text) {
  ShapedLine line;
  // -1 marks a character that no glyph has claimed yet; the loop at the end fills these. Empty
  // text still gets one entry, which ends up 0.
  line.charStart.assign(text.size() + 1, -1);
  const double columnCentre = font.Height() / 2.0;
  int pen = 0;
  const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owned(hb_buffer_create(),
                                                                         &hb_buffer_destroy);
  hb_buffer_t* buffer = owned.get();
  for (const FaceRun& run : Segment(font, text)) {
    hb_buffer_clear_contents(buffer);
    // The whole text is passed with the run's range, so HarfBuzz sees the neighbouring characters
    // as context and its cluster values index the full text, and thus charStart, directly.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(run.begin),
                        static_cast<int>(run.end - run.begin));
    // The guess sets script, direction and language together, so the two calls that override it
    // must come after.
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, run.upright ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
    hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
    hb_shape(run.face.face->hb, buffer, nullptr, 0);
    const int boldExtra = run.face.synthBold ? RealizedFont::kBoldAdvance : 0;
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const int runStart = pen;
    double along = 0;  // exact advance within the run, in pixels
    for (unsigned g = 0; g < count; ++g) {
      PlacedGlyph placed;
      placed.face = run.face.face;
      placed.glyph = info[g].codepoint;
      placed.upright = run.upright;
      placed.synthBold = run.face.synthBold;
      placed.synthItalic = run.face.synthItalic;
      // Rounding the exact sum keeps errors from piling up: advances of 7.4 place glyphs at 0, 7
      // and 15, where rounding each advance would give 0, 7 and 14.
      const double at = runStart + std::round(along);
      if (run.upright) {
        // Column space: x across the column from its centre, y up; offsets are from the
        // glyph's horizontal origin, as FreeType draws it.
        placed.u = at - pos[g].y_offset / 64.0;
        placed.v = columnCentre - pos[g].x_offset / 64.0;
        // A downward advance is negative in HarfBuzz's y-up space, so it is negated to move along
        // +u.
        along += -pos[g].y_advance / 64.0 + boldExtra;
      } else {
        placed.u = at + pos[g].x_offset / 64.0;
        placed.v = font.Ascent() - run.face.raise - pos[g].y_offset / 64.0;
        along += pos[g].x_advance / 64.0 + boldExtra;
      }
      int& start = line.charStart[info[g].cluster];
      if (start < 0 || start > at) start = static_cast<int>(at);
      line.glyphs.push_back(placed);
    }
    pen = runStart + static_cast<int>(std::lround(along));
  }
  line.advance = pen;
  line.charStart.back() = pen;
  // Going backwards lets a chain of unclaimed characters take the next known start, and the last
  // entry always holds one. If two characters share a glyph at 10 and the next begins at 18, the
  // starts are 10, 18, 18.
  for (std::size_t i = text.size(); i-- > 0;)
    if (line.charStart[i] < 0) line.charStart[i] = line.charStart[i + 1];
  return line;
}

}  // namespace kvgraphics
