// Writes the built-in card as a card file: the same window, the same labels in the same order,
// and each scene's script as steps, with the card's pictures and tunes written beside it from
// the program's resources. Played by the card player it shows and plays what the built-in card
// does, frame for frame.
#include <filesystem>
#include <sstream>

#include "card/cardfile/player.h"
#include "card/kestoUnit1.h"
#include "card/pieces.h"
#include "card/statements.h"
#include "platform/core/exception.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"

namespace kesto::cardfile {
namespace {

namespace fs = std::filesystem;

// A TOML basic string.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up miss the control character
  // test and pass through unchanged; as signed values they would count as below 0x20.
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A TColor has red in its low byte, so 8388863 (0x8000FF) is written as "#FF0080", quotes
// included.
std::string Colour(TColor colour) { return Quote(ColourText(static_cast<std::uint32_t>(colour))); }

// Whole or not at all: a write that fails leaves a file of that name as it was.
void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // ReplaceFile returns an empty text on success and the reason on failure, which the exception
  // passes on.
  if (const std::string why = kvplatform::ReplaceFile(path.string(), bytes); !why.empty())
    throw Exception("cannot write " + path.string() + ": " + why);
}

void WriteResource(const fs::path& folder, const char* type, const char* name,
                   const std::string& file) {
  // The lookup comes before any writing, so a missing resource raises without touching the file on
  // disk.
  const auto bytes = kvplatform::FindResource(type, name);
  if (!bytes)
    throw Exception(std::string("The program holds no resource ") + type + " " + name + ".");
  WriteFile(folder / file, *bytes);
}

// Gives the ball pictures their file names. CardText and ExportBuiltInCard must both go through
// it, or the card would name files that a case-sensitive file system cannot find.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The script of the built-in card's scenes, step by step.
std::string CardText() {
  std::ostringstream o;
  // TOML attaches each [[scene.step]] to the [[scene]] written last, so the order of output alone
  // decides which scene a step belongs to and when it runs.
  auto step = [&o](const std::string& body) { o << "[[scene.step]]\n" << body << "\n"; };
  auto wait = [&](int ms) { step("wait = " + std::to_string(ms)); };
  auto fade = [&](const char* kind, int delay) {
    step("fade = \"" + std::string(kind) + "\"\ndelay = " + std::to_string(delay));
  };
  auto on = [&](const char* what, const char* name) {
    step(std::string(what) + " = \"" + name + "\"");
  };
  auto text = [&](const char* label, const std::string& caption) {
    // Captions hold line breaks and may hold quotes, so they go through Quote; label names are
    // written as they are and must need no escaping.
    step("set = \"" + std::string(label) + "\"\ntext = " + Quote(caption));
  };

  o << "# The built-in New Year card, written as a card file.\n"
       "title = \"Ostrelle - N-VALTE\"\nwidth = 480\nheight = 343\ncolour = \"#000000\"\n\n";
  // The labels in the order the built-in window creates them, so they paint in the same order.
  o << "[[label]]\nname = \"prompt\"\ntext = \"Press ENTER key\"\nfont = \"Bookman Old Style\"\npixels = 20\n"
       "bold = true\ncolour = "
    << Colour(8388863) << "\nleft = 296\ntop = 312\nwidth = 178\nheight = 24\nautosize = true\n\n";
  o << "[[label]]\nname = \"text\"\nfont = \"Times New Roman\"\npixels = 17\ncolour = "
    << Colour(clYellow)
    << "\nleft = 24\ntop = 16\nwidth = 437\nheight = 289\nautosize = false\nwrap = true\n\n";
  // The fifth character of the name tells the two columns apart: tate1 stands at left 4, tate2 at
  // 32.
  for (const char* name : {"tate1", "tate2"})
    o << "[[label]]\nname = \"" << name
      << "\"\nvertical = true\ntext = \"縦ラベル\"\nfont = \"@ＭＳ Ｐ明朝\"\n"
      << "pixels = 27\nbold = true\ncolour = " << Colour(8388863)
      << "\nleft = " << (name[4] == '1' ? 4 : 32) << "\ntop = 4\nwidth = 27\nheight = 96\n\n";
  // The transparent colour is the one the first scene fills the picture with. Standing among the
  // labels does not change the stacking, since sprites are created after all labels.
  o << "[[sprite]]\nname = \"mark\"\npicture = \"mark.bmp\"\ntransparent = \"#75DEAD\"\nleft = 4\ntop = 240\n\n";
  o << "[[label]]\nname = \"signature\"\ntext = \"2002 N-VALTE\"\nfont = \"ＭＳ Ｐゴシック\"\npixels = 31\nitalic = true\n"
       "colour = "
    << Colour(16711808) << "\nleft = 76\ntop = 308\nwidth = 185\nheight = 34\nautosize = false\n\n";

  // The logo, the glide of the exclamation mark, the English statement; the jingle, then the tune.
  o << "[[scene]]\nend = \"key\"\n\n";
  // The picture is hidden while it is filled and the logo pasted, so the unfinished image does not
  // show before the fade in.
  on("hide", "picture");
  step("fill = \"#75DEAD\"");
  step("paste = \"logo.bmp\"\nleft = 24\ntop = 76");
  step("music = \"qv_tune.mid\"\nloop = false\nworker = true");
  fade("in", 100);
  step("set = \"mark\"\ntop = -10\nleft = 25");
  on("show", "mark");
  step("move = \"mark\"\naccel = [8, 2]\nsteps = 10\nevery = 100");
  wait(300);
  // Fades work on the card's picture alone. Stamping the mark into it and hiding the live sprite
  // lets the fade out take the mark along; the same pair of steps precedes later fades for the
  // texts.
  on("stamp", "mark");
  on("hide", "mark");
  fade("out", 160);
  step("music = \"moravell.mid\"\nloop = true");
  text("text", EnglishStatement());
  on("show", "text");
  on("show", "prompt");
  wait(1);
  on("stamp", "text");
  on("hide", "text");

  // The Japanese statement.
  o << "[[scene]]\nend = \"key\"\n\n";
  on("hide", "prompt");
  fade("out", 120);
  wait(100);
  step("set = \"text\"\nfont = \"ＭＳ Ｐ明朝\"\ntext = " + Quote(JapaneseStatement()));
  on("show", "text");
  on("show", "prompt");

  // The captions, the backdrop, the vertical greeting and the signature.
  o << "[[scene]]\nend = \"key\"\n\n";
  on("hide", "prompt");
  // The Japanese statement stayed a live label while its scene waited for a key, so it is stamped
  // here, before the fade that removes it.
  on("stamp", "text");
  on("hide", "text");
  fade("out", 40);
  // A set step changes only what it names: the font from the Japanese statement and the label's
  // width and wrapping carry over.
  step("set = \"text\"\nsize = 26\ncolour = " + Colour(clFuchsia) +
       "\nbold = true\nitalic = true\ntext = " + Quote("ま、んなこたどーでもよく…"));
  on("show", "text");
  wait(1000);
  step("move = \"text\"\naccel = [0, 1]\nsteps = 20\nevery = 50");
  on("stamp", "text");
  on("hide", "text");
  fade("out", 120);
  step("set = \"text\"\nsize = 28\ncolour = " + Colour(clAqua) +
       "\nleft = 200\ntop = 150\nbold = true\nitalic = true\ntext = " + Quote("楽しく"));
  on("show", "text");
  wait(800);
  text("text", "楽しく\n　行こうじゃ");
  wait(800);
  text("text", "楽しく\n　行こうじゃ\n　　ありませんか");
  for (const Caption& c : ClosingCaptions())
    step("caption = \"text\"\ntext = " + Quote(c.text) + "\ncolour = " + Colour(c.colour) +
         "\nhold = " + std::to_string(c.hold) + "\ntop = " + std::to_string(c.top) + "\nleft = " +
         std::to_string(c.left) + "\nsize = " + std::to_string(c.size) + "\nfade_out = 1200");
  step("set = \"text\"\nsize = 27\ncolour = " + Colour(clFuchsia) +
       "\ntext = " + Quote("2000年のと同じパターン！") + "\ntop = 260\nleft = 20");
  on("show", "text");
  wait(1000);
  step("move = \"text\"\naccel = [0, -1]\nsteps = 20\nevery = 50");
  // No top or left is given, so the player takes the label's present position, which is where the
  // glide just before left it.
  step("caption = \"text\"\ntext = " + Quote("2000年のと同じパターン！") +
       "\ncolour = " + Colour(clFuchsia) + "\nhold = 1000\nsize = 27\nfade_out = 1200");
  on("hide", "picture");
  step("backdrop = \"land.jpg\"");
  fade("in", 140);
  wait(1000);
  // The picture darkens in four stages, with 40 ms after each of the first three and 500 ms after
  // the last, 620 ms in all.
  for (int percent : {90, 80, 70, 65}) {
    step("brightness = " + std::to_string(percent));
    wait(percent == 65 ? 500 : 40);
  }
  step("set = \"tate1\"\ntop = 10\nleft = 370\ntext = \"どうぞ\"");
  on("show", "tate1");
  wait(1000);
  text("tate1", "どうぞ今年も");
  wait(1000);
  step("set = \"tate2\"\ntop = 50\nleft = 330\ntext = \"よろしく\"");
  on("show", "tate2");
  wait(1000);
  text("tate2", "よろしくお願いします！");
  wait(1000);
  step("set = \"signature\"\ntop = 250\nleft = 30\ntext = \"2002\"");
  on("show", "signature");
  wait(1000);
  text("signature", "2002 N-VALTE");
  wait(1);
  for (const char* name : {"tate1", "tate2", "signature"}) {
    on("stamp", name);
    on("hide", name);
  }
  // The player ignores Enter and Space while a scene's steps run, so the prompt appears only after
  // this pause, right before the scene starts to wait.
  wait(3000);
  step("set = \"prompt\"\nleft = 30\ncolour = " + Colour(clAqua));
  on("show", "prompt");

  // The lucky colour: fade to white, ten balls, nine taken away at random.
  o << "[[scene]]\nend = \"never\"\n\n";
  on("hide", "prompt");
  fade("white", 100);
  step("set = \"text\"\ntop = 10\nleft = 20\nautosize = true\ntext = " +
       Quote("あなたの今年の幸運色は…"));
  on("show", "text");
  std::string balls, names;
  // Both lists are built in one pass, so the ball and the name at the same index belong together;
  // the player relies on that to name the ball left over.
  for (const char* name : kColorNames) {
    balls += (balls.empty() ? "" : ", ") + Quote(Lower(name) + ".bmp");
    names += (names.empty() ? "" : ", ") + Quote(name);
  }
  // An inline table has to stay on one line in TOML. With ten balls nine go, the last about 2000 +
  // 8 * 500 = 6000 ms after the start.
  step("draw = { balls = [" + balls + "], names = [" + names +
       "], left = 80, top = 130, columns = 5, before = 2000, every = 500 }");
  // This must follow the draw step: "{draw}" is replaced when the text is set, with the name known
  // at that moment.
  step("set = \"signature\"\ncolour = " + Colour(clBlack) +
       "\ntop = 250\nleft = 160\ntext = \"{draw}です\"");
  on("show", "signature");
  step("set = \"prompt\"\ntop = 300\nleft = 240\nfont = \"ＭＳ Ｐ明朝\"\ncolour = " +
       Colour(clTeal) + "\nsize = 22\ntext = \"おわり(Press ESC)\"");
  on("show", "prompt");
  return o.str();
}

}  // namespace

void ExportBuiltInCard(const std::string& path) {
  const fs::path card(path);
  // A bare file name such as "card.toml" has an empty parent path, which cannot be created as a
  // folder, so "." stands in for it.
  const fs::path folder = card.parent_path().empty() ? fs::path(".") : card.parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Exception("cannot create " + folder.string() + ": " + error.message());
  // The pictures and tunes are written first and the card last, so a failure on the way leaves no
  // new card that names files not yet there. Existing files of these names are replaced.
  WriteResource(folder, "MIDI", "QV_TUNE", "qv_tune.mid");
  WriteResource(folder, "MIDI", "MORAVELL", "moravell.mid");
  WriteResource(folder, "JPEG", "LAND", "land.jpg");
  WriteResource(folder, "BITMAP", "LOGO", "logo.bmp");
  WriteResource(folder, "BITMAP", "MARK", "mark.bmp");
  for (const char* name : kColorNames) WriteResource(folder, "BITMAP", name, Lower(name) + ".bmp");
  // The text needs a name of its own, because the span below only points into it.
  const std::string text = CardText();
  WriteFile(card, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace kesto::cardfile
