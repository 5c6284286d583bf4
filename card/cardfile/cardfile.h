// A card file: a greeting card written as TOML instead of C++. The reader turns the file into a
// Card (objects and scenes, each scene a list of steps the player runs in order) and checks all
// of it before anything opens: syntax, keys, values, limits, and the pictures, tunes and sounds
// it names, which must lie in the card file's folder or below it (after symlinks are resolved).
// The writer turns a Card back into a card file.
//
// Plain data and free functions; no thread contract beyond that of std::string.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kesto::cardfile {

// A card file that cannot be played: `file:line: what is wrong`, or `file: what is wrong` when
// the whole file is at fault (it cannot be read; line 0).
class CardError : public std::runtime_error {
 public:
  CardError(const std::string& file, int line, const std::string& what);
  int Line() const { return line_; }

 private:
  int line_;
};

// Limits a card keeps, so that a mistaken or hostile file cannot exhaust the machine.
inline constexpr int kMaxScenes = 100;
inline constexpr int kMaxSteps = 2000;                   // per scene, after captions are expanded
inline constexpr int kMaxCaptionBytes = 2000;            // UTF-8 bytes of one text
inline constexpr int kMaxPictureSide = 4096;             // pixels, width and height of a picture
inline constexpr std::int64_t kMaxFileBytes = 64 << 20;  // any file a card names
inline constexpr int kMaxWaitMs = 600000;                // one pause: ten minutes

// The properties a label step may change; what is absent stays as it was.
struct LabelProps {
  std::optional<std::string> text, font;
  std::optional<int> size, pixels;      // points, or character height in pixels
  std::optional<std::uint32_t> colour;  // TColor: red in the low byte
  std::optional<bool> bold, italic, autosize, wrap;
  std::optional<int> left, top, width, height;
};

// A named text on the card: horizontal, or written top to bottom.
struct Label {
  std::string name;
  bool vertical = false;
  LabelProps props;
};

// A named picture that can be shown, moved and stamped into the card's picture.
struct Sprite {
  std::string name;
  std::string picture;                       // resolved path
  std::optional<std::uint32_t> transparent;  // TColor shown through
  int left = 0, top = 0;
};

// The ball draw: pictures laid out in rows, all shown, then all but one taken away at random.
struct Draw {
  std::vector<std::string> balls;  // resolved paths
  std::vector<std::string> names;  // one per ball; "{draw}" in later texts is the one left
  int left = 0, top = 0, columns = 5;
  int before = 2000, every = 500;  // ms before the first ball goes, and between balls
};

enum class StepKind {
  Wait,
  Fade,
  Brightness,
  Fill,
  Backdrop,
  Paste,
  Show,
  Hide,
  Set,
  Move,
  Stamp,
  Caption,
  Music,
  Sound,
  DrawBalls
};
enum class FadeKind { In, Out, White };

struct Step {
  StepKind kind = StepKind::Wait;
  int line = 0;  // where it stands in the card file
  int ms = 0;    // Wait: pause; Caption: hold
  FadeKind fade = FadeKind::Out;
  int delay = 100, frames = 10;  // Fade (and Caption's fade to black: delay 0 is none)
  int percent = 100;             // Brightness
  std::uint32_t colour = 0;      // Fill
  std::string target;     // the object of Show, Hide, Set, Move, Stamp, Caption; "picture" is the
                          // card's picture
  std::string file;       // Backdrop, Paste, Music, Sound: resolved path
  int left = 0, top = 0;  // Paste
  bool loop = false, worker = false;  // Music: loop it; start it on a worker thread
  LabelProps props;                   // Set, Caption; Set of a sprite uses only left and top
  int speedX = 0, speedY = 0, accelX = 0, accelY = 0, steps = 0, every = 0;  // Move
  int draw = -1;  // DrawBalls: index into Card::draws
};

enum class SceneEnd { Key, Time, Both, Never };

struct Scene {
  int line = 0;
  std::vector<Step> steps;
  SceneEnd end = SceneEnd::Key;
  int time = 0;  // ms, for Time and Both
};

struct Card {
  std::string title = "Korvane card";
  int width = 480, height = 343;
  std::uint32_t colour = 0;     // the window's and the picture's starting colour (TColor)
  std::vector<Label> labels;    // created in this order: later ones lie above earlier ones
  std::vector<Sprite> sprites;  // created after the labels, in this order
  std::vector<Draw> draws;      // each draw's balls are created after the sprites
  std::vector<Scene> scenes;
  std::string folder;  // the card file's folder, resolved
};

// Reads and checks a card file; raises CardError.
Card ReadCard(const std::string& path);
// Reads a card from text as if it were the file `path` (whose folder holds its files).
Card ParseCard(const std::string& text, const std::string& path);

// "#RRGGBB" of a TColor, and back (nothing for a text that is no such colour).
std::string ColourText(std::uint32_t colour);
std::optional<std::uint32_t> ParseColour(const std::string& text);

}  // namespace kesto::cardfile
