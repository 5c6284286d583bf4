#include "platform/graphics/font_engine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

#include "platform/core/exception.h"
#include "platform/core/immortal.h"

namespace kvgraphics {

extern const char kFontsConf[];  // fonts/korvane-fonts.conf, embedded by the build

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// The program's own font configuration: the system's fonts and rules plus the shipped aliases.
// Like the caches below it lives as long as the process: text may still be measured while
// objects are torn down at exit.
FcConfig* Config() {
  static kvplatform::Immortal<std::unique_ptr<FcConfig, ConfigDeleter>> config([] {
    std::unique_ptr<FcConfig, ConfigDeleter> c(FcInitLoadConfig());
    if (!c ||
        !FcConfigParseAndLoadFromMemory(c.get(), reinterpret_cast<const FcChar8*>(kFontsConf),
                                        FcTrue) ||
        !FcConfigBuildFonts(c.get()))
      throw Exception("The font configuration cannot be loaded");
    return c;
  }());
  return config->get();
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw Exception("The font rasteriser cannot be started");
    return l;
  }();
  return lib;
}

std::string GetString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, 0, &s) == FcResultMatch ? reinterpret_cast<char*>(s) : "";
}

// Family names compare as fontconfig compares them: ASCII case and blanks do not count.
std::string FamilyKey(const std::string& name) {
  std::string key;
  for (char c : name)
    if (c != ' ') key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return key;
}

bool SameFamily(const std::string& a, const std::string& b) { return FamilyKey(a) == FamilyKey(b); }

// Families the shipped aliases point at; a match to one of these is deliberate.
bool IsShippedFamily(const std::string& family) {
  for (const char* f : {"IPAPGothic", "IPAPMincho", "IPAGothic", "IPAMincho", "Liberation Serif",
                        "Liberation Sans", "Liberation Mono", "URW Bookman"})
    if (SameFamily(family, f)) return true;
  return false;
}

std::optional<FaceFile> Match(const std::string& family, bool bold, bool italic) {
  const PatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(Config(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const PatternPtr owned(FcFontMatch(Config(), pattern.get(), &result));
  FcPattern* match = owned.get();
  if (!match) return std::nullopt;
  FaceFile file;
  file.path = GetString(match, FC_FILE);
  file.family = GetString(match, FC_FAMILY);
  FcPatternGetInteger(match, FC_INDEX, 0, &file.index);
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  // fontconfig's own synthesis rules report the requested weight and slant for a face that
  // lacks them, marking it for emboldening or an oblique matrix: such a face is not bold or
  // italic itself.
  FcBool embolden = FcFalse;
  FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
  FcMatrix* matrix = nullptr;
  const bool oblique = FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch;
  file.bold = weight >= FC_WEIGHT_DEMIBOLD && !embolden;
  file.italic = slant != FC_SLANT_ROMAN && !oblique;
  if (file.path.empty()) return std::nullopt;
  return file;
}

bool WrittenInJapanese(const std::string& name) {
  for (unsigned char c : name)
    if (c >= 0x80) return true;
  return false;
}

}  // namespace

std::mutex& TextLock() {
  static kvplatform::Immortal<std::mutex> m;
  return m.get();
}

FaceFile MatchFace(const std::string& family, bool bold, bool italic) {
  static kvplatform::Immortal<std::map<std::tuple<std::string, bool, bool>, FaceFile>> faces;
  auto& cache = faces.get();
  const auto key = std::make_tuple(family, bold, italic);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<FaceFile> file = Match(family, bold, italic);
  if (!file || !(SameFamily(file->family, family) || IsShippedFamily(file->family)))
    file = Match(WrittenInJapanese(family) ? "IPAPGothic" : "Liberation Sans", bold, italic);
  if (!file) throw Exception("No font is available for \"" + family + "\"");
  return cache.emplace(key, *file).first->second;
}

FaceFile FallbackFace(bool bold, bool italic) { return MatchFace("IPAPGothic", bold, italic); }

std::optional<FaceFile> LatinFace(const FaceFile& primary, bool bold, bool italic) {
  // The proportional Japanese faces set their Latin text narrower than a plain sans or serif:
  // the Gothic in a narrow sans, the Mincho in a Times-like serif. Each name has a second
  // choice from the other Latin package, in case a system lacks the first.
  struct Companion {
    const char* japanese;
    const char* latin[2];
  };
  static constexpr Companion kCompanions[] = {
      {"IPAPGothic", {"Liberation Sans Narrow", "Nimbus Sans Narrow"}},
      {"IPAPMincho", {"Liberation Serif", "Nimbus Roman"}},
  };
  for (const Companion& c : kCompanions) {
    if (!SameFamily(primary.family, c.japanese)) continue;
    static kvplatform::Immortal<
        std::map<std::tuple<std::string, bool, bool>, std::optional<FaceFile>>>
        latinFaces;
    auto& cache = latinFaces.get();
    const auto key = std::make_tuple(std::string(c.japanese), bold, italic);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::optional<FaceFile> found;
    for (const char* latin : c.latin) {
      std::optional<FaceFile> file = Match(latin, bold, italic);
      if (file && SameFamily(file->family, latin)) {
        found = file;
        break;
      }
    }
    return cache.emplace(key, found).first->second;
  }
  return std::nullopt;
}

// A font file mapped into memory once, however many sizes of it are open: a face of its own for
// each size would map the file again, and the pages that each size reads (a Japanese face is
// 8 MB) would count once per mapping. Mapped for the life of the process, as the faces are; under
// TextLock(). An empty span when the file cannot be mapped.
std::span<const FT_Byte> MappedFile(const std::string& path) {
  static kvplatform::Immortal<std::map<std::string, std::span<const FT_Byte>>> files;
  auto& cache = files.get();
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::span<const FT_Byte> mapped;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
    void* at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED)
      mapped = {static_cast<const FT_Byte*>(at), static_cast<std::size_t>(st.st_size)};
  }
  if (fd >= 0) close(fd);
  if (!mapped.empty()) cache.emplace(path, mapped);
  return mapped;
}

const FaceAtSize& SizedFace(const FaceFile& file, long em) {
  struct Owner {
    FaceAtSize sized;
    ~Owner() {
      if (sized.hb) hb_font_destroy(sized.hb);
    }
  };
  static kvplatform::Immortal<std::map<std::tuple<std::string, int, long>, std::unique_ptr<Owner>>>
      sizedFaces;
  auto& cache = sizedFaces.get();
  const auto key = std::make_tuple(file.path, file.index, em);
  if (auto it = cache.find(key); it != cache.end()) return it->second->sized;
  FT_Face face = nullptr;
  const std::span<const FT_Byte> bytes = MappedFile(file.path);
  if (bytes.empty() ||
      FT_New_Memory_Face(Library(), bytes.data(), static_cast<FT_Long>(bytes.size()), file.index,
                         &face) != 0)
    throw Exception("The font file of \"" + file.family + "\" cannot be read");
  FT_Set_Char_Size(face, 0, em, 72, 72);
  auto owner = std::make_unique<Owner>();
  owner->sized.face = face;
  // HarfBuzz takes the FreeType face over and frees it with the font.
  owner->sized.hb = hb_ft_font_create_referenced(face);
  FT_Done_Face(face);  // drop our reference; HarfBuzz holds one
  hb_ft_font_set_load_flags(owner->sized.hb, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  owner->sized.em = em;
  return cache.emplace(key, std::move(owner)).first->second->sized;
}

void CellMetrics(FT_Face face, int& ascent, int& descent) {
  // Japanese faces designed on the em square (they carry vertical metrics, and their ascender
  // and descender add up to the em) get a cell of one em, as the faces they stand in for.
  if (FT_HAS_VERTICAL(face) && face->ascender - face->descender == face->units_per_EM) {
    ascent = face->ascender;
    descent = -face->descender;
    return;
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else {
    ascent = face->ascender;
    descent = -face->descender;
  }
}

}  // namespace kvgraphics
