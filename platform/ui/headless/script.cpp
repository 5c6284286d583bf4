/*
 * Keeps one process-wide timeline of fake user input, and turns calls and environment text into
 * entries on it. Text is parsed into closures over the same calls a test can make directly, and
 * those calls end in the store's Add, which sorts by time. The consumer takes entries from the
 * front once their tick has come. Answers and logs live in the same store under one mutex. That
 * mutex is not recursive, so nothing may call a locking function here while already holding it.
 */
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/core/exception.h"
#include "platform/core/immortal.h"
#include "platform/core/text.h"
#include "platform/ui/headless/script_store.h"
#include "platform/ui/winuser.h"

namespace kvplatform::headless {

ScriptStore& Script() {
  static Immortal<ScriptStore> store;  // consulted by windows that die at exit
  return store.get();
}

// The order number is given out under the lock, so inputs added from several threads still get
// distinct, rising numbers.
void ScriptStore::Add(ScriptedInput input) {
  std::lock_guard lock(mutex);
  input.order = nextOrder++;
  // The new input carries the highest order so far, so it lands behind those already there with
  // its tick. With ticks 10, 20, 20 stored, a new 20 goes to index 3 and a new 15 to index 1.
  auto at = std::upper_bound(inputs.begin(), inputs.end(), input, [](const auto& a, const auto& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  inputs.insert(at, std::move(input));
}

// Hands out one input per call, so a caller must repeat it to drain several that are due at once.
// With now at 5 and a front tick of 4294967290 the difference is 11, so the input is due across
// the wrap of the counter; with now at 100 and a tick of 150 it is -50, and nothing is taken.
std::optional<ScriptedInput> ScriptStore::TakeDue(std::uint32_t now) {
  std::lock_guard lock(mutex);
  // Ticks compare as a signed difference, like every tick-count wait.
  if (inputs.empty() || static_cast<std::int32_t>(now - inputs.front().tick) < 0) return {};
  ScriptedInput first = std::move(inputs.front());
  inputs.erase(inputs.begin());
  return first;
}

// Only looks, removing nothing, so the tick returned may already have passed.
std::optional<std::uint32_t> ScriptStore::NextTick() {
  std::lock_guard lock(mutex);
  if (inputs.empty()) return {};
  return inputs.front().tick;
}

namespace {

// The action keeps its default, Input; a capture has to be built separately, as CaptureAt does.
void AddEvent(std::uint32_t tick, ui::InputEvent event) {
  ScriptedInput input;
  input.tick = tick;
  input.event = std::move(event);
  Script().Add(std::move(input));
}

// Empty parts are dropped, so "a;;b;" gives just a and b and a trailing separator does no harm.
// Callers that care about empty parts must count the separators themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Words match exactly, in lower case: "Yes" raises just as an unknown word does.
int ParseAnswer(const std::string& word) {
  if (word == "yes") return IDYES;
  if (word == "no") return IDNO;
  if (word == "ok") return IDOK;
  if (word == "cancel") return IDCANCEL;
  throw Exception("KORVANE_HEADLESS_ANSWERS: unknown answer \"" + word + "\"");
}

// The whole of `text` as a number of type T (decimal, or hexadecimal after 0x when `hex`), or
// nothing: no sign where T has none, no trailing characters, no wrapping.
template <class T>
std::optional<T> WholeNumber(std::string_view text, bool hex = false) {
  int base = 10;
  // "0x0D" loses its prefix and is read in base 16 as 13. A bare "0x" is too short to match, stays
  // decimal and is refused because reading stops at the x.
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text[0] == '+') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Reading "12a" stops before the a, so the end check refuses it; 4294967296 for a 32-bit
  // unsigned type comes back as a range error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One entry "<time>:<verb>[:<argument>]", checked whole; returns what adds it to the script.
std::function<void()> ParseEntry(const std::string& entry) {
  // Never returns normally; its return type is there so that callers can write "return
  // refuse(...)" in a function that must return a closure.
  auto refuse = [&entry](const std::string& why) -> std::function<void()> {
    throw Exception("KORVANE_HEADLESS_SCRIPT: cannot read \"" + entry + "\": " + why);
  };
  const auto first = entry.find(':');
  const std::optional<std::uint32_t> tick =
      first == std::string::npos
          ? std::nullopt
          : WholeNumber<std::uint32_t>(std::string_view(entry).substr(0, first));
  if (!tick) return refuse("the time is not a number of milliseconds from 0 to 4294967295");
  // Only the first two colons divide the entry, so the argument may hold more of them:
  // "2500:text:12:30" types "12:30".
  const auto argAt = entry.find(':', first + 1);
  const std::string verb =
      entry.substr(first + 1, argAt == std::string::npos ? std::string::npos : argAt - first - 1);
  const bool hasArg = argAt != std::string::npos;
  const std::string arg = hasArg ? entry.substr(argAt + 1) : "";
  const std::uint32_t t = *tick;
  if (verb == "key") {
    const auto key = WholeNumber<unsigned>(arg, true);
    if (!key || *key < 1 || *key > 254) return refuse("the key code is not a number from 1 to 254");
    // The closures run after parsing is over, so they capture their values by copy and hold no
    // reference to the entry.
    return [t, k = static_cast<WORD>(*key)] { KeyAt(t, k); };
  }
  if (verb == "close") {
    // Tests for the colon rather than for text, so "900:close:" is refused too.
    if (hasArg) return refuse("close takes nothing after it");
    return [t] { CloseAt(t); };
  }
  if (verb == "menu" || verb == "capture") {
    if (arg.empty())
      return refuse(verb == "menu" ? "the menu path is missing" : "the file name is missing");
    if (verb == "menu") return [t, arg] { MenuAt(t, arg); };
    return [t, arg] { CaptureAt(t, arg); };
  }
  if (verb == "text" || verb == "compose") {
    // An empty argument is allowed for compose, where it means the composition was given up.
    if (verb == "text" && arg.empty()) return refuse("the text is missing");
    if (verb == "text") return [t, arg] { TextAt(t, arg); };
    return [t, arg] { ComposeAt(t, arg); };
  }
  if (verb == "click" || verb == "rclick" || verb == "move" || verb == "drag" || verb == "wheel") {
    std::vector<int> numbers;
    for (const auto& part : Split(arg, ',')) {
      const auto n = WholeNumber<int>(part);
      if (!n) return refuse("the numbers are not whole numbers separated by commas");
      numbers.push_back(*n);
    }
    const std::size_t wanted = verb == "drag" ? 4 : verb == "wheel" ? 3 : 2;
    // Split hides empty parts, so the commas are counted as well: "10,,20" yields two numbers but
    // has two commas, which makes three places, and a click refuses it.
    if (numbers.size() != wanted ||
        static_cast<std::size_t>(std::count(arg.begin(), arg.end(), ',')) + 1 != wanted)
      return refuse(verb == "drag"    ? "the drag is not four whole numbers x1,y1,x2,y2"
                    : verb == "wheel" ? "the wheel is not three whole numbers x,y,delta"
                                      : "the position is not two whole numbers x,y");
    const int x = numbers[0], y = numbers[1];
    if (verb == "click") return [t, x, y] { ClickAt(t, x, y); };
    if (verb == "rclick") return [t, x, y] { ClickAt(t, x, y, 2); };
    if (verb == "move") return [t, x, y] { MouseMoveAt(t, x, y); };
    if (verb == "wheel") return [t, x, y, d = numbers[2]] { WheelAt(t, x, y, d); };
    return [t, x, y, x2 = numbers[2], y2 = numbers[3]] { DragAt(t, x, y, x2, y2); };
  }
  return refuse(
      "the action \"" + verb +
      "\" is not key, text, compose, close, menu, click, rclick, move, drag, wheel or capture");
}

}  // namespace

void ReadScriptFromEnvironment() {
  {
    // The lock covers just the flag and is released before the parsing below, because adding an
    // entry locks the same mutex. The flag is set first, so a later call does not read the
    // variables again even if this one raises.
    std::lock_guard lock(Script().mutex);
    if (Script().environmentRead) return;
    Script().environmentRead = true;
  }
  if (const char* script = std::getenv("KORVANE_HEADLESS_SCRIPT")) AddScript(script);
  if (const char* answers = std::getenv("KORVANE_HEADLESS_ANSWERS")) AddAnswers(answers);
}

void AddScript(const std::string& script) {
  // Every entry is read before any is added, so a script with a bad entry adds nothing.
  std::vector<std::function<void()>> adds;
  for (const auto& entry : Split(script, ';')) adds.push_back(ParseEntry(entry));
  for (const auto& add : adds) add();
}

// All the words are parsed before any is queued, so "yes;maybe" raises and leaves the queue as it
// was.
void AddAnswers(const std::string& answers) {
  std::vector<int> parsed;
  for (const auto& word : Split(answers, ';')) parsed.push_back(ParseAnswer(word));
  for (int answer : parsed) AnswerNextBox(answer);
}

void KeyAt(std::uint32_t tick, WORD key, unsigned shift) {
  ui::InputEvent down = ui::InputEvent::Of(ui::InputKind::KeyDown);
  down.key = key;
  down.shift = shift;
  ui::InputEvent up = down;
  up.kind = ui::InputKind::KeyUp;
  // Both events have the same tick; adding the press first is what keeps it ahead of the release.
  AddEvent(tick, down);
  AddEvent(tick, up);
}

void TextAt(std::uint32_t tick, const std::string& utf8) {
  ui::InputEvent text = ui::InputEvent::Of(ui::InputKind::TextInput);
  text.text = utf8;
  AddEvent(tick, text);
}

void ComposeAt(std::uint32_t tick, const std::string& utf8, int caret) {
  ui::InputEvent editing = ui::InputEvent::Of(ui::InputKind::TextEditing);
  editing.text = utf8;
  // The caret counts code points, not bytes: "にほん" is nine bytes of UTF-8 but puts a default caret
  // at 3.
  editing.x = caret < 0 ? static_cast<int>(kvplatform::Utf8ToUtf32(utf8).size()) : caret;
  AddEvent(tick, editing);
}

void CloseAt(std::uint32_t tick) { AddEvent(tick, ui::InputEvent::Of(ui::InputKind::Close)); }

namespace {

ui::InputEvent MouseEvent(ui::InputKind kind, int x, int y, int button, unsigned shift) {
  ui::InputEvent e = ui::InputEvent::Of(kind);
  e.x = x;
  e.y = y;
  e.button = button;
  e.shift = shift;
  return e;
}

}  // namespace

void MouseDownAt(std::uint32_t tick, int x, int y, int button, unsigned shift) {
  AddEvent(tick, MouseEvent(ui::InputKind::MouseDown, x, y, button, shift));
}

void MouseUpAt(std::uint32_t tick, int x, int y, int button, unsigned shift) {
  AddEvent(tick, MouseEvent(ui::InputKind::MouseUp, x, y, button, shift));
}

void MouseMoveAt(std::uint32_t tick, int x, int y, unsigned shift) {
  AddEvent(tick, MouseEvent(ui::InputKind::MouseMove, x, y, 0, shift));
}

void ClickAt(std::uint32_t tick, int x, int y, int button, unsigned shift) {
  MouseDownAt(tick, x, y, button, shift);
  MouseUpAt(tick, x, y, button, shift);
}

// The positions are worked out from the start point, multiplying before dividing, so rounding does
// not build up and the last move lands exactly on the target. From (10,10) to (90,40) at 3300 in 4
// steps, the moves are (30,17), (50,25), (70,32) and (90,40) at 3301 to 3304, with the release
// also at 3304, behind the last move.
void DragAt(std::uint32_t tick, int x1, int y1, int x2, int y2, int button, int steps) {
  // With 0 steps the loop would not run and the release would come without a move; a negative
  // count would date the release before the press.
  steps = std::max(steps, 1);
  MouseDownAt(tick, x1, y1, button);
  for (int i = 1; i <= steps; ++i)
    MouseMoveAt(tick + static_cast<std::uint32_t>(i), x1 + (x2 - x1) * i / steps,
                y1 + (y2 - y1) * i / steps);
  MouseUpAt(tick + static_cast<std::uint32_t>(steps), x2, y2, button);
}

void WheelAt(std::uint32_t tick, int x, int y, int delta, unsigned shift) {
  ui::InputEvent e = MouseEvent(ui::InputKind::MouseWheel, x, y, 0, shift);
  e.wheel = delta;
  AddEvent(tick, e);
}

void MenuAt(std::uint32_t tick, const std::string& path) {
  ui::InputEvent menu = ui::InputEvent::Of(ui::InputKind::MenuCommand);
  menu.text = path;
  AddEvent(tick, menu);
}

void CaptureAt(std::uint32_t tick, const std::string& pngPath) {
  ScriptedInput input;
  input.tick = tick;
  input.action = ScriptAction::Capture;
  input.path = pngPath;
  Script().Add(std::move(input));
}

void AnswerNextBox(int answer) {
  std::lock_guard lock(Script().mutex);
  Script().answers.push_back(answer);
}

// Returns a copy made under the lock, so boxes shown later do not change what the caller holds.
std::vector<ShownBox> ShownBoxes() {
  std::lock_guard lock(Script().mutex);
  return Script().boxes;
}

std::vector<std::string> ShownErrors() {
  std::lock_guard lock(Script().mutex);
  return Script().errors;
}

int BeepsHeard() {
  std::lock_guard lock(Script().mutex);
  return Script().beeps;
}

// Counts captures as well as input events, since both wait in the same list.
int PendingInputs() {
  std::lock_guard lock(Script().mutex);
  return static_cast<int>(Script().inputs.size());
}

// The environment flag and the order counter are kept: the variables are not read a second time,
// and new inputs go on numbering from where the old ones stopped.
void ResetScript() {
  std::lock_guard lock(Script().mutex);
  Script().inputs.clear();
  Script().answers.clear();
  Script().boxes.clear();
  Script().errors.clear();
  Script().beeps = 0;
}

}  // namespace kvplatform::headless
