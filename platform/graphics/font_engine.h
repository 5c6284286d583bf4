// The font machinery under the text drawing: fontconfig finds a face file for a name (with the
// aliases shipped in fonts/), FreeType loads it at a size, HarfBuzz shapes with it. Faces are
// cached for the life of the process. FreeType faces are not thread-safe: every use holds
// TextLock().
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace kvgraphics {

std::mutex& TextLock();

struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
  bool bold = false;    // the file's own weight is bold (no emboldening needed)
  bool italic = false;  // the file is italic or oblique (no slanting needed)
  friend bool operator==(const FaceFile&, const FaceFile&) = default;
};

// The face file for a face name ("@" already removed). Unknown names fall back to Liberation
// Sans, or IPA P Gothic for names written in Japanese, so the result never depends on which
// other fonts a machine has.
FaceFile MatchFace(const std::string& family, bool bold, bool italic);
// The fallback for characters the chosen face lacks (Japanese text in a Latin face).
FaceFile FallbackFace(bool bold, bool italic);
// The face that writes the single-byte (ASCII) characters of a proportional Japanese face whose
// own Latin letters are too wide for the layouts made with it: IPA P Gothic's need about 15 %
// more room than the boxes the card was laid out for. Nothing for any other face.
std::optional<FaceFile> LatinFace(const FaceFile& primary, bool bold, bool italic);

// A face at one size, with its HarfBuzz font. `em` is the em size in 26.6 pixels.
struct FaceAtSize {
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  long em = 0;
};
const FaceAtSize& SizedFace(const FaceFile& file, long em);

// The face's ascent and descent in font units: the cell that line heights are made of.
void CellMetrics(FT_Face face, int& ascent, int& descent);

}  // namespace kvgraphics
