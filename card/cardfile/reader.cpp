// Reads a card file with toml++ and checks every key, value, limit and named file before the
// player opens anything. Each complaint names the line it is about.
#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "card/cardfile/cardfile.h"
#include "platform/core/streams.h"

namespace kesto::cardfile {
namespace fs = std::filesystem;

CardError::CardError(const std::string& file, int line, const std::string& what)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         what),
      line_(line) {}

// Colours are held with red in the low byte, so the bytes are written lowest first: 0x20C0FF
// becomes "#FFC020". The inverse of ParseColour.
std::string ColourText(std::uint32_t colour) {
  // Seven characters and the closing null; each channel is masked to one byte, so the text cannot
  // grow past that.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

// Takes exactly '#' and six hex digits of either case; anything else gives nullopt, which
// Reader::Colour turns into a complaint.
std::optional<std::uint32_t> ParseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : std::string_view(text).substr(1)) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
  }
  // The digits were gathered as red, green, blue from the top; red and blue change places here and
  // green stays. "#FFC020" is gathered as 0xFFC020 and returned as 0x20C0FF.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

namespace {

// Chooses the noun used in CheckFile's complaints and the header test that the file's bytes must
// pass.
enum class FileKind { Picture, Tune, Sound };

Step Of(StepKind kind) {
  Step s;
  s.kind = kind;
  return s;
}

// A node carries the place where it was parsed, so any complaint made while the document is held
// can name its line.
int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Width and height from a BMP's or a JPEG's header, without decoding it.
std::optional<std::pair<int, int>> PictureSize(const std::vector<unsigned char>& b) {
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  // Width and height are 32-bit little-endian values at offsets 18 and 22, so 26 bytes are the
  // least that can be read here.
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    const std::int32_t w = le32(18), h = le32(22);
    // The most negative value has no positive counterpart, so it must be turned away before
    // std::abs.
    if (w == INT32_MIN || h == INT32_MIN) return std::nullopt;
    // A BMP stored top row first has a negative height; only the magnitude matters for the size
    // check.
    return std::pair{std::abs(w), std::abs(h)};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    std::size_t at = 2;
    // Walks the JPEG's segments from just after the two opening bytes until one holds the frame
    // size. The bound keeps every read below, up to at + 8, inside the buffer; a file that runs
    // out first gives nullopt.
    while (at + 9 < b.size()) {
      if (b[at] != 0xFF) return std::nullopt;
      const unsigned marker = b[at + 1];
      // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const std::size_t length = static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
      // Markers C0 to CF start a frame, apart from C4, C8 and CC, which lie in the same range but
      // carry no picture size.
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // Height comes before width in the segment, both high byte first, and the pair is returned
      // width first. Bytes 0x02 0x80 give 2 << 8 | 128 = 640.
      if (frame) return std::pair{b[at + 7] << 8 | b[at + 8], b[at + 5] << 8 | b[at + 6]};
      // The stored length counts its own two bytes but not the marker's two, hence the 2. A
      // segment at offset 2 with length 16 is followed by one at 20. The 2 also moves the walk
      // forward when the length is 0.
      at += 2 + length;
    }
  }
  return std::nullopt;
}

// Holds the state of one reading: the names taken, the kinds of objects and the card being filled.
// None of it is cleared afterwards, so each card needs a new Reader. The first complaint throws
// and ends the reading.
class Reader {
 public:
  Reader(std::string path) : path_(std::move(path)) {}

  // Sets the folder, parses the text, and then reads labels and sprites before scenes, whatever
  // their order in the file, because steps look up their targets by name in what has been
  // declared.
  Card Read(const std::string& text) {
    std::error_code error;
    const fs::path folder =
        fs::path(path_).parent_path().empty() ? fs::path(".") : fs::path(path_).parent_path();
    // Made canonical once so that CheckFile can compare it, part by part, with the canonical path
    // of each file. A card path without a folder part stands for the current folder.
    folder_ = fs::canonical(folder, error);
    if (error) Fail(0, "the card's folder cannot be opened");
    toml::table root;
    try {
      root = toml::parse(text, path_);
    } catch (const toml::parse_error& e) {
      // Syntax errors are turned into CardError, so callers get them in the same form as
      // complaints about content.
      Fail(static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
    Card card;
    card.folder = folder_.string();
    Keys(root, "the card",
         {"title", "width", "height", "colour", "music", "loop", "label", "sprite", "scene"});
    if (auto v = Text(root, "title")) card.title = *v;
    // An absent key keeps the value that Card starts with; a value out of range is an error and is
    // not clamped.
    card.width = Whole(root, "width", 64, 1920).value_or(card.width);
    card.height = Whole(root, "height", 64, 1080).value_or(card.height);
    card.colour = Colour(root, "colour").value_or(card.colour);
    // ReadLabel, ReadSprite, ReadDraw and ReadCaption add to the card through this pointer, so it
    // must be set before the first of them runs.
    card_ = &card;
    for (const toml::table* t : Tables(root, "label")) ReadLabel(*t);
    for (const toml::table* t : Tables(root, "sprite")) ReadSprite(*t);
    const auto scenes = Tables(root, "scene");
    if (scenes.empty()) Fail(1, "a card needs at least one [[scene]]");
    // The complaint points at the first scene beyond the limit; that index exists because the size
    // has just been found greater.
    if (static_cast<int>(scenes.size()) > kMaxScenes)
      Fail(LineOf(*scenes[kMaxScenes]),
           "a card holds at most " + std::to_string(kMaxScenes) + " scenes");
    // The card's own tune becomes an ordinary Music step, kept in opening_ until ReadScene puts it
    // at the head of the first scene. It must therefore be set before the scenes are read.
    if (auto tune = File(root, "music", FileKind::Tune)) {
      Step s = Of(StepKind::Music);
      s.line = LineOf(*root.get("music"));
      s.file = *tune;
      s.loop = Bool(root, "loop").value_or(true);
      opening_ = s;
    } else if (root.contains("loop")) {
      Fail(LineOf(*root.get("loop")), "\"loop\" belongs with \"music\"");
    }
    for (const toml::table* t : scenes) card.scenes.push_back(ReadScene(*t));
    return card;
  }

  // Public because ReadCard complains through it before any text is read. As it never returns,
  // code after a failed check can rely on the value that was checked.
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw CardError(path_, line, what);
  }

 private:
  // Every key of `table` must be one of `allowed`.
  void Keys(const toml::table& table, const char* where,
            std::initializer_list<std::string_view> allowed) {
    // A misspelt key stops the reading instead of being passed over, and the complaint names the
    // line of the key itself.
    for (auto&& [key, node] : table)
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end())
        Fail(static_cast<int>(key.source().begin.line),
             "unknown key \"" + std::string(key.str()) + "\" in " + where);
  }

  // An absent key gives an empty list, so optional lists need no test by the caller. The pointers
  // lead into the parsed document, which Read keeps alive while it uses them.
  std::vector<const toml::table*> Tables(const toml::table& table, const char* key) {
    std::vector<const toml::table*> out;
    const toml::node* node = table.get(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array)
      Fail(LineOf(*node),
           std::string("\"") + key + "\" must be a list of tables ([[" + key + "]])");
    for (const toml::node& item : *array) {
      if (!item.is_table()) Fail(LineOf(item), std::string("each \"") + key + "\" must be a table");
      out.push_back(item.as_table());
    }
    return out;
  }

  // Returns nullopt only when the key is absent; a wrong type or too long a text throws. A caller
  // that knows the key is there may therefore dereference the result at once, and the other typed
  // readers below work the same way.
  std::optional<std::string> Text(const toml::table& t, const char* key) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string())
      Fail(LineOf(*node), std::string("\"") + key + "\" must be text in quotes");
    std::string value = node->as_string()->get();
    // The limit counts UTF-8 bytes, not characters: a kana takes three bytes, so Japanese text
    // reaches it sooner.
    if (static_cast<int>(value.size()) > kMaxCaptionBytes)
      Fail(LineOf(*node), std::string("\"") + key + "\" is longer than " +
                              std::to_string(kMaxCaptionBytes) + " bytes");
    return value;
  }

  // Both ends of the range are allowed. A value such as 5.0 is a float in TOML and is refused.
  std::optional<int> Whole(const toml::table& t, const char* key, int min, int max) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (!node->is_integer())
      Fail(LineOf(*node), std::string("\"") + key + "\" must be a whole number");
    const std::int64_t v = node->as_integer()->get();
    // Compared while still 64 bits wide; narrowing first could wrap a huge number into the allowed
    // range.
    if (v < min || v > max)
      Fail(LineOf(*node), std::string("\"") + key + "\" must be from " + std::to_string(min) +
                              " to " + std::to_string(max));
    return static_cast<int>(v);
  }

  std::optional<int> Ms(const toml::table& t, const char* key) {
    return Whole(t, key, 0, kMaxWaitMs);
  }

  std::optional<bool> Bool(const toml::table& t, const char* key) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (!node->is_boolean())
      Fail(LineOf(*node), std::string("\"") + key + "\" must be true or false");
    return node->as_boolean()->get();
  }

  std::optional<std::uint32_t> Colour(const toml::table& t, const char* key) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    // A value that is not text ends up as nullopt as well, so both mistakes share the one
    // complaint.
    const auto colour = node->is_string() ? ParseColour(node->as_string()->get()) : std::nullopt;
    if (!colour)
      Fail(LineOf(*node), std::string("\"") + key + "\" must be a colour such as \"#FFC020\"");
    return colour;
  }

  std::optional<std::pair<int, int>> Pair(const toml::table& t, const char* key) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    const toml::array* a = node->as_array();
    if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer())
      Fail(LineOf(*node),
           std::string("\"") + key + "\" must be two whole numbers, such as [4, -2]");
    const auto x = (*a)[0].as_integer()->get(), y = (*a)[1].as_integer()->get();
    if (std::max(std::abs(x), std::abs(y)) > 10000)
      Fail(LineOf(*node), std::string("\"") + key + "\" must be from -10000 to 10000");
    return std::pair{static_cast<int>(x), static_cast<int>(y)};
  }

  // A file the card names: relative, inside the card's folder once symlinks are resolved,
  // present, readable, not too large, and of the kind asked for.
  std::optional<std::string> File(const toml::table& t, const char* key, FileKind kind) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string())
      Fail(LineOf(*node), std::string("\"") + key + "\" must be a file name in quotes");
    return CheckFile(node->as_string()->get(), LineOf(*node), kind);
  }

  // Returns the resolved path, so what is stored in the card does not depend on the current folder
  // when the file is opened later. ReadDraw calls this directly to give each ball its own line
  // number.
  std::string CheckFile(const std::string& name, int line, FileKind kind) {
    const char* what = kind == FileKind::Picture ? "picture"
                       : kind == FileKind::Tune  ? "tune"
                                                 : "sound";
    const std::string quoted = std::string(what) + " \"" + name + "\"";
    // Joining an absolute path to folder_ would drop folder_ altogether, so such names are refused
    // before the join.
    if (name.empty() || fs::path(name).is_absolute())
      Fail(line, quoted + ": name it relative to the card file's folder");
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(folder_ / name, error);
    if (error || !fs::exists(resolved, error)) Fail(line, quoted + " not found");
    // Compares whole path parts, not characters: with the folder /a/card, /a/card/x.bmp matches to
    // the end of the folder, while /a/cards/x.bmp differs at the last part. It works only because
    // both paths are canonical.
    const auto [end, rest] =
        std::mismatch(folder_.begin(), folder_.end(), resolved.begin(), resolved.end());
    if (end != folder_.end()) Fail(line, quoted + " lies outside the card's folder");
    if (!fs::is_regular_file(resolved, error)) Fail(line, quoted + " is not a file");
    const auto size = fs::file_size(resolved, error);
    if (error) Fail(line, quoted + " cannot be read");
    // Tested before the file is read, because the next step loads all of it into memory. The shift
    // by 20 turns bytes into megabytes for the message.
    if (static_cast<std::int64_t>(size) > kMaxFileBytes)
      Fail(line, quoted + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
    std::ifstream in(resolved, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) Fail(line, quoted + " cannot be read");
    // Checks the length before comparing, so a file shorter than the signature simply does not
    // match.
    auto starts = [&](std::size_t at, const char* magic) {
      return bytes.size() >= at + std::strlen(magic) &&
             std::memcmp(bytes.data() + at, magic, std::strlen(magic)) == 0;
    };
    // A WAVE file has "RIFF" at the start and "WAVE" at offset 8, with a four-byte size between
    // them. The kind is judged by content; the file's extension plays no part.
    const bool wave = starts(0, "RIFF") && starts(8, "WAVE");
    if (kind == FileKind::Picture) {
      // Only the header is read, so a picture of excessive dimensions is refused without being
      // decoded.
      const auto size2 = PictureSize(bytes);
      if (!size2) Fail(line, quoted + " is neither a BMP nor a JPEG picture");
      if (size2->first < 1 || size2->second < 1 || size2->first > kMaxPictureSide ||
          size2->second > kMaxPictureSide)
        Fail(line, quoted + " is " + std::to_string(size2->first) + " × " +
                       std::to_string(size2->second) + " pixels; a picture may be at most " +
                       std::to_string(kMaxPictureSide) + " × " + std::to_string(kMaxPictureSide));
    } else if (kind == FileKind::Tune) {
      // A tune may be MIDI or WAVE, while a sound must be WAVE.
      if (!starts(0, "MThd") && !wave)
        Fail(line, quoted + " is neither a Standard MIDI File nor a WAVE file");
    } else if (!wave) {
      Fail(line, quoted + " is not a WAVE file");
    }
    return resolved.string();
  }

  // Name of a label or sprite declared at the top of the card.
  std::string Name(const toml::table& t, const char* where) {
    const toml::node* node = t.get("name");
    if (!node) Fail(LineOf(t), std::string("a ") + where + " needs a \"name\"");
    const std::string name = *Text(t, "name");
    // "picture" is reserved because Object takes it to mean the card's main picture. The '*' in
    // the names ReadCaption makes up is not allowed here either, so a declared name cannot clash
    // with them.
    const bool plain = !name.empty() && name.size() <= 64 && name != "picture" &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                       });
    if (!plain)
      Fail(LineOf(*node), "a name is up to 64 letters, digits, '-' and '_' (and not \"picture\")");
    // Labels and sprites share one set of names, because a step gives only a name and not the kind
    // of object it means.
    if (!names_.insert(name).second) Fail(LineOf(*node), "\"" + name + "\" is named twice");
    return name;
  }

  // The keys that Props reads. [[label]] and the "set" and "caption" steps all accept this list,
  // so a key added to Props must be added here too.
  static std::vector<std::string_view> LabelKeys() {
    return {"text",     "font", "size", "pixels", "colour", "bold",  "italic",
            "autosize", "wrap", "left", "top",    "width",  "height"};
  }

  // Keys that are absent stay empty, which keeps "not given" apart from 0 or false; ReadCaption
  // relies on this to fill in its own defaults.
  LabelProps Props(const toml::table& t) {
    LabelProps p;
    p.text = Text(t, "text");
    p.font = Text(t, "font");
    p.size = Whole(t, "size", 1, 400);
    p.pixels = Whole(t, "pixels", 1, 500);
    p.colour = Colour(t, "colour");
    p.bold = Bool(t, "bold");
    p.italic = Bool(t, "italic");
    p.autosize = Bool(t, "autosize");
    p.wrap = Bool(t, "wrap");
    p.left = Whole(t, "left", -10000, 10000);
    p.top = Whole(t, "top", -10000, 10000);
    p.width = Whole(t, "width", 1, 10000);
    p.height = Whole(t, "height", 1, 10000);
    if (p.size && p.pixels) Fail(LineOf(*t.get("pixels")), "give \"size\" or \"pixels\", not both");
    return p;
  }

  void ReadLabel(const toml::table& t) {
    std::vector<std::string_view> keys = LabelKeys();
    keys.insert(keys.end(), {"name", "vertical"});
    KeysOf(t, "[[label]]", keys);
    Label label;
    label.name = Name(t, "label");
    label.vertical = Bool(t, "vertical").value_or(false);
    label.props = Props(t);
    card_->labels.push_back(std::move(label));
    // The label has been moved from by now, so its name is read back from the stored copy.
    kinds_[card_->labels.back().name] = 'L';
  }

  void ReadSprite(const toml::table& t) {
    Keys(t, "[[sprite]]", {"name", "picture", "transparent", "left", "top"});
    Sprite sprite;
    sprite.name = Name(t, "sprite");
    // This test has to come first: File returns nullopt for an absent key, and the next line
    // dereferences its result.
    if (!t.contains("picture")) Fail(LineOf(t), "a sprite needs a \"picture\"");
    sprite.picture = *File(t, "picture", FileKind::Picture);
    sprite.transparent = Colour(t, "transparent");
    sprite.left = Whole(t, "left", -10000, 10000).value_or(0);
    sprite.top = Whole(t, "top", -10000, 10000).value_or(0);
    card_->sprites.push_back(std::move(sprite));
    kinds_[card_->sprites.back().name] = 'S';
  }

  // The same check as Keys, for lists put together at run time.
  void KeysOf(const toml::table& t, const char* where,
              const std::vector<std::string_view>& allowed) {
    for (auto&& [key, node] : t)
      if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end())
        Fail(static_cast<int>(key.source().begin.line),
             "unknown key \"" + std::string(key.str()) + "\" in " + where);
  }

  // Adds the draw to the card and returns its index, which the step keeps; an index stays valid
  // when the list grows, unlike a pointer. `line` is used when a whole list is absent and has no
  // line of its own.
  int ReadDraw(const toml::table& t, int line) {
    Keys(t, "a draw", {"balls", "names", "left", "top", "columns", "before", "every", "result"});
    Draw d;
    // Each text is kept with its own line, so a bad file among many balls is reported where it
    // stands.
    auto list = [&](const char* key) {
      std::vector<std::pair<std::string, int>> out;
      const toml::node* node = t.get(key);
      if (!node) Fail(line, std::string("a draw needs \"") + key + "\"");
      const toml::array* a = node->as_array();
      if (!a || a->empty())
        Fail(LineOf(*node), std::string("\"") + key + "\" must be a list of texts in quotes");
      for (const toml::node& item : *a) {
        if (!item.is_string())
          Fail(LineOf(item), std::string("\"") + key + "\" must be a list of texts in quotes");
        out.emplace_back(item.as_string()->get(), LineOf(item));
      }
      return out;
    };
    const auto balls = list("balls"), names = list("names");
    // Balls and names are matched by position, so the two lists must be equally long.
    if (balls.size() != names.size())
      Fail(LineOf(*t.get("names")), "a draw needs one name for each ball");
    if (balls.size() < 2 || balls.size() > 100)
      Fail(LineOf(*t.get("balls")), "a draw has from 2 to 100 balls");
    for (const auto& [ball, at] : balls) d.balls.push_back(CheckFile(ball, at, FileKind::Picture));
    for (const auto& [name, at] : names) {
      if (static_cast<int>(name.size()) > kMaxCaptionBytes)
        Fail(at, "a ball's name is longer than " + std::to_string(kMaxCaptionBytes) + " bytes");
      d.names.push_back(name);
    }
    d.left = Whole(t, "left", -10000, 10000).value_or(0);
    d.top = Whole(t, "top", -10000, 10000).value_or(0);
    d.columns = Whole(t, "columns", 1, 100).value_or(5);
    d.before = Ms(t, "before").value_or(2000);
    d.every = Ms(t, "every").value_or(500);
    card_->draws.push_back(std::move(d));
    return static_cast<int>(card_->draws.size()) - 1;
  }

  // A caption of a scene: shown, stamped into the picture, and held; the picture may fade in
  // with it and out after it.
  void ReadCaption(const toml::table& t, std::vector<Step>& steps) {
    // One caption becomes several plain steps. With wait 500, fade_in 1000, hold 2000 and fade_out
    // 1000 it gives Wait, Set, Show, Wait, Stamp, Hide, Fade, Wait, Fade: nine steps. With only a
    // text it gives five.
    Keys(t, "a caption",
         {"text", "font", "size", "pixels", "colour", "bold", "italic", "left", "top", "vertical",
          "wait", "fade_in", "hold", "fade_out"});
    const int line = LineOf(t);
    if (!t.contains("text")) Fail(line, "a caption needs a \"text\"");
    const bool vertical = Bool(t, "vertical").value_or(false);
    const std::string label = vertical ? "*vertical" : "*caption";
    // All horizontal captions of a card share one hidden-name label and all vertical ones another,
    // each declared when first needed.
    if (!kinds_.count(label)) {
      Label l;
      l.name = label;
      l.vertical = vertical;
      card_->labels.push_back(l);
      kinds_[label] = 'L';
    }
    Step set = Of(StepKind::Set);
    set.line = line;
    set.target = label;
    set.props = Props(t);
    LabelProps& p = set.props;
    // The defaults are written into the step because the label is shared; otherwise a colour or
    // bold setting could carry over from an earlier caption.
    if (!p.font) p.font = vertical ? "@ＭＳ Ｐ明朝" : "ＭＳ Ｐゴシック";
    else if (vertical && p.font->rfind('@', 0) != 0) p.font = "@" + *p.font;
    // Props has already refused the two together, so the default is needed only when neither is
    // given.
    if (!p.size && !p.pixels) p.size = 20;
    p.colour = p.colour.value_or(0xFFFFFF);
    p.bold = p.bold.value_or(false);
    p.italic = p.italic.value_or(false);
    p.autosize = true;
    p.left = p.left.value_or(20);
    p.top = p.top.value_or(20);
    // A wait, fade or hold of 0 adds no step, the same as leaving the key out.
    if (auto wait = Ms(t, "wait"); wait && *wait > 0) steps.push_back(WaitStep(*wait, line));
    steps.push_back(set);
    steps.push_back(Target(StepKind::Show, label, line));
    steps.push_back(WaitStep(1, line));
    // The text is stamped and its label hidden before any fade, so that it is part of the picture
    // when the picture fades.
    steps.push_back(Target(StepKind::Stamp, label, line));
    steps.push_back(Target(StepKind::Hide, label, line));
    if (auto in = Ms(t, "fade_in"); in && *in > 0)
      steps.push_back(FadeStep(FadeKind::In, *in, line));
    if (auto hold = Ms(t, "hold"); hold && *hold > 0) steps.push_back(WaitStep(*hold, line));
    if (auto out = Ms(t, "fade_out"); out && *out > 0)
      steps.push_back(FadeStep(FadeKind::Out, *out, line));
  }

  static Step WaitStep(int ms, int line) {
    Step s = Of(StepKind::Wait);
    s.ms = ms;
    s.line = line;
    return s;
  }
  static Step Target(StepKind kind, const std::string& target, int line) {
    Step s = Of(kind);
    s.target = target;
    s.line = line;
    return s;
  }
  // A fade lasting `ms` in all, over ten frames.
  static Step FadeStep(FadeKind kind, int ms, int line) {
    Step s = Of(StepKind::Fade);
    s.fade = kind;
    // Whole division drops the rest: 1250 ms gives 125 a frame and 1255 gives the same. Anything
    // under 10 ms would give 0 and is raised to 1.
    s.delay = std::max(1, ms / 10);
    s.line = line;
    return s;
  }

  // Looks up the object a step acts on. `kinds` lists the letters allowed: 'L' label, 'S' sprite,
  // 'P' the main picture, which is not in kinds_ and is matched by name. The key must be present,
  // since the text is dereferenced unchecked.
  std::string Object(const toml::table& t, const char* key, const char* kinds) {
    const std::string name = *Text(t, key);
    const auto it = kinds_.find(name);
    const bool picture = name == "picture" && std::strchr(kinds, 'P');
    if (!picture && (it == kinds_.end() || !std::strchr(kinds, it->second)))
      Fail(LineOf(*t.get(key)), std::string("no ") +
                                    (std::strchr(kinds, 'S') ? "label or sprite" : "label") +
                                    " named \"" + name + "\"");
    return name;
  }

  // Finds the one action key, fills the fields that belong to it, and collects the keys that
  // action allows. The unknown-key check comes last, when that list is complete.
  Step ReadStep(const toml::table& t) {
    static constexpr std::string_view kActions[] = {
        "wait", "fade", "brightness", "fill",    "backdrop", "paste", "show", "hide",
        "set",  "move", "stamp",      "caption", "music",    "sound", "draw"};
    const int line = LineOf(t);
    std::string_view action;
    // Goes on after the first match so that two actions in one step are reported, not settled by
    // their order in the list.
    for (std::string_view a : kActions)
      if (t.contains(a)) {
        if (!action.empty())
          Fail(line, "a step does one thing: \"" + std::string(action) + "\" and \"" +
                         std::string(a) + "\" stand in the same step");
        action = a;
      }
    if (action.empty())
      Fail(
          line,
          "a step needs one of wait, fade, brightness, fill, backdrop, paste, show, hide, set, move, stamp, caption, music, sound, draw");
    const std::string where = "a \"" + std::string(action) + "\" step";
    Step s;
    s.line = line;
    std::vector<std::string_view> keys{action};
    if (action == "wait") {
      s.kind = StepKind::Wait;
      s.ms = *Ms(t, "wait");
    } else if (action == "fade") {
      keys.insert(keys.end(), {"delay", "frames"});
      s.kind = StepKind::Fade;
      const std::string kind = *Text(t, "fade");
      if (kind == "in") s.fade = FadeKind::In;
      else if (kind == "out") s.fade = FadeKind::Out;
      else if (kind == "white") s.fade = FadeKind::White;
      else Fail(LineOf(*t.get("fade")), "\"fade\" is \"in\", \"out\" or \"white\"");
      s.delay = Whole(t, "delay", 0, 10000).value_or(100);
      s.frames = Whole(t, "frames", 2, 100).value_or(10);
    } else if (action == "brightness") {
      s.kind = StepKind::Brightness;
      s.percent = *Whole(t, "brightness", 0, 200);
    } else if (action == "fill") {
      s.kind = StepKind::Fill;
      s.colour = *Colour(t, "fill");
    } else if (action == "backdrop") {
      s.kind = StepKind::Backdrop;
      s.file = *File(t, "backdrop", FileKind::Picture);
    } else if (action == "paste") {
      keys.insert(keys.end(), {"left", "top"});
      s.kind = StepKind::Paste;
      s.file = *File(t, "paste", FileKind::Picture);
      s.left = Whole(t, "left", -10000, 10000).value_or(0);
      s.top = Whole(t, "top", -10000, 10000).value_or(0);
    } else if (action == "show" || action == "hide") {
      s.kind = action == "show" ? StepKind::Show : StepKind::Hide;
      // data() can serve as a C string because `action` is a whole literal from kActions and so
      // ends in a null.
      s.target = Object(t, action.data(), "LSP");
    } else if (action == "stamp") {
      s.kind = StepKind::Stamp;
      s.target = Object(t, "stamp", "LS");
    } else if (action == "set") {
      for (std::string_view k : LabelKeys()) keys.push_back(k);
      s.kind = StepKind::Set;
      s.target = Object(t, "set", "LS");
      s.props = Props(t);
      // Object has just found this name in kinds_, so the subscript reads an existing entry and
      // adds none.
      if (kinds_[s.target] == 'S')
        for (const char* k : {"text", "font", "size", "pixels", "colour", "bold", "italic",
                              "autosize", "wrap", "width", "height"})
          if (t.contains(k))
            Fail(LineOf(*t.get(k)), "a sprite has only \"left\" and \"top\" to set");
    } else if (action == "move") {
      keys.insert(keys.end(), {"speed", "accel", "steps", "every"});
      s.kind = StepKind::Move;
      s.target = Object(t, "move", "LS");
      const auto speed = Pair(t, "speed").value_or(std::pair{0, 0});
      const auto accel = Pair(t, "accel").value_or(std::pair{0, 0});
      s.speedX = speed.first, s.speedY = speed.second, s.accelX = accel.first,
      s.accelY = accel.second;
      // The number of steps has no default, and the next line dereferences it, so its absence is
      // caught here.
      if (!t.contains("steps")) Fail(line, "a \"move\" step needs \"steps\"");
      s.steps = *Whole(t, "steps", 1, 10000);
      s.every = Ms(t, "every").value_or(50);
    } else if (action == "caption") {
      for (std::string_view k : LabelKeys()) keys.push_back(k);
      keys.insert(keys.end(), {"hold", "fade_out"});
      // Here "caption" names a label declared at the top of the card, unlike a scene's [[caption]]
      // tables, which carry a text and are expanded by ReadCaption. It stays a single step.
      s.kind = StepKind::Caption;
      s.target = Object(t, "caption", "L");
      s.props = Props(t);
      s.ms = Ms(t, "hold").value_or(1000);
      // Stored as the delay of one of ten frames: the default of 1200 gives 120.
      s.delay = Ms(t, "fade_out").value_or(1200) / 10;
    } else if (action == "music") {
      keys.insert(keys.end(), {"loop", "worker"});
      s.kind = StepKind::Music;
      s.file = *File(t, "music", FileKind::Tune);
      s.loop = Bool(t, "loop").value_or(true);
      s.worker = Bool(t, "worker").value_or(false);
    } else if (action == "sound") {
      s.kind = StepKind::Sound;
      s.file = *File(t, "sound", FileKind::Sound);
    } else {
      s.kind = StepKind::DrawBalls;
      const toml::node* node = t.get("draw");
      if (!node->is_table())
        Fail(LineOf(*node), "\"draw\" must be a table: draw = { balls = [...], names = [...] }");
      // ReadDraw accepts "result" because a scene's own draw may have one. A step is returned as a
      // single Step, with no room for the several a result caption needs, so it is refused before
      // ReadDraw runs.
      if (node->as_table()->contains("result"))
        Fail(
            LineOf(*node->as_table()->get("result")),
            "a draw step shows its result with a later step; \"{draw}\" in a text is the ball left");
      s.draw = ReadDraw(*node->as_table(), LineOf(*node));
    }
    KeysOf(t, where.c_str(), keys);
    return s;
  }

  // The steps run in the order built here, not in the order of the keys in the file: the card's
  // tune, backdrop or colour, brightness, music, sound, [[step]] tables, captions, then the draw
  // and its result.
  Scene ReadScene(const toml::table& t) {
    Keys(t, "[[scene]]",
         {"backdrop", "colour", "fade_in", "brightness", "music", "loop", "sound", "caption",
          "draw", "step", "end", "time"});
    Scene scene;
    scene.line = LineOf(t);
    auto& steps = scene.steps;
    if (opening_) {
      steps.push_back(*opening_);
      // Emptied after use, so later scenes do not start the card's tune again.
      opening_.reset();
    }
    const auto fadeIn = Ms(t, "fade_in");
    if (t.contains("backdrop") && t.contains("colour"))
      Fail(LineOf(*t.get("colour")), "give a scene \"backdrop\" or \"colour\", not both");
    if (fadeIn && !t.contains("backdrop") && !t.contains("colour"))
      Fail(LineOf(*t.get("fade_in")),
           "\"fade_in\" brings in the scene's \"backdrop\" or \"colour\"");
    if (t.contains("backdrop") || t.contains("colour")) {
      // The picture is hidden before its content changes, so the new backdrop is not seen at full
      // strength before the fade begins. A fade_in of 0 counts as none, and the picture is simply
      // shown.
      if (fadeIn && *fadeIn > 0) steps.push_back(Target(StepKind::Hide, "picture", scene.line));
      Step s = Of(t.contains("backdrop") ? StepKind::Backdrop : StepKind::Fill);
      s.line = LineOf(*t.get(t.contains("backdrop") ? "backdrop" : "colour"));
      if (t.contains("backdrop")) s.file = *File(t, "backdrop", FileKind::Picture);
      else s.colour = *Colour(t, "colour");
      steps.push_back(s);
      if (fadeIn && *fadeIn > 0) steps.push_back(FadeStep(FadeKind::In, *fadeIn, scene.line));
      else steps.push_back(Target(StepKind::Show, "picture", scene.line));
    }
    if (auto b = Whole(t, "brightness", 0, 200)) {
      Step s = Of(StepKind::Brightness);
      s.percent = *b;
      s.line = LineOf(*t.get("brightness"));
      steps.push_back(s);
    }
    if (auto tune = File(t, "music", FileKind::Tune)) {
      Step s = Of(StepKind::Music);
      s.line = LineOf(*t.get("music"));
      s.file = *tune;
      s.loop = Bool(t, "loop").value_or(true);
      steps.push_back(s);
    } else if (t.contains("loop")) {
      Fail(LineOf(*t.get("loop")), "\"loop\" belongs with \"music\"");
    }
    if (auto sound = File(t, "sound", FileKind::Sound)) {
      Step s = Of(StepKind::Sound);
      s.line = LineOf(*t.get("sound"));
      s.file = *sound;
      steps.push_back(s);
    }
    for (const toml::table* s : Tables(t, "step")) steps.push_back(ReadStep(*s));
    for (const toml::table* c : Tables(t, "caption")) ReadCaption(*c, steps);
    if (const toml::node* node = t.get("draw")) {
      if (!node->is_table()) Fail(LineOf(*node), "\"draw\" must be a table ([scene.draw])");
      const toml::table& d = *node->as_table();
      Step s = Of(StepKind::DrawBalls);
      s.line = LineOf(*node);
      s.draw = ReadDraw(d, s.line);
      steps.push_back(s);
      // The result caption is added after the draw, so that "{draw}" in its text can name the ball
      // that was left.
      if (const toml::node* result = d.get("result")) {
        if (!result->is_table())
          Fail(LineOf(*result),
               "\"result\" must be a caption table, such as { text = \"{draw}!\" }");
        ReadCaption(*result->as_table(), steps);
      }
    }
    // Counts the steps after expansion, not the tables in the file: a backdrop with a fade makes
    // three steps, and a caption at least five.
    if (static_cast<int>(steps.size()) > kMaxSteps)
      Fail(scene.line, "a scene holds at most " + std::to_string(kMaxSteps) + " steps");
    // Without "end", giving a "time" makes the scene end on time; otherwise it waits for a key.
    const std::string end = Text(t, "end").value_or(t.contains("time") ? "time" : "key");
    if (end == "key") scene.end = SceneEnd::Key;
    else if (end == "time") scene.end = SceneEnd::Time;
    else if (end == "both") scene.end = SceneEnd::Both;
    else if (end == "never") scene.end = SceneEnd::Never;
    else Fail(LineOf(*t.get("end")), "\"end\" is \"key\", \"time\", \"both\" or \"never\"");
    scene.time = Ms(t, "time").value_or(0);
    // "end" must be present here, since without "time" its default is "key"; its line can be taken
    // without a test.
    if ((scene.end == SceneEnd::Time || scene.end == SceneEnd::Both) && !t.contains("time"))
      Fail(LineOf(*t.get("end")), "a scene that ends on \"" + end + "\" needs \"time\" (ms)");
    if ((scene.end == SceneEnd::Key || scene.end == SceneEnd::Never) && t.contains("time"))
      Fail(LineOf(*t.get("time")), "\"time\" is for a scene that ends on \"time\" or \"both\"");
    return scene;
  }

  std::string path_;
  // Canonical, and set at the start of Read; every file check depends on it.
  fs::path folder_;
  Card* card_ = nullptr;
  std::set<std::string> names_;
  // Filled as labels and sprites are declared, and by ReadCaption for its own two labels. Object
  // resolves names through it.
  std::map<std::string, char> kinds_;  // 'L' label, 'S' sprite
  std::optional<Step> opening_;        // the card's tune, which starts the first scene
};

}  // namespace

// `path` is not opened here. It names the card in complaints, and its folder, which must exist, is
// where the card's files are looked for.
Card ParseCard(const std::string& text, const std::string& path) { return Reader(path).Read(text); }

Card ReadCard(const std::string& path) {
  Reader reader(path);
  // A file that cannot be opened is named with the system's reason, as a command line does.
  if (const std::string problem = kvplatform::FileProblem(path); !problem.empty())
    reader.Fail(0, problem);
  std::error_code error;
  // Exactly 1,048,576 bytes is still accepted.
  if (static_cast<std::int64_t>(fs::file_size(path, error)) > (1 << 20))
    reader.Fail(0, "a card file is at most 1 MB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) reader.Fail(0, "the card file cannot be read");
  return reader.Read(text.str());
}

}  // namespace kesto::cardfile
