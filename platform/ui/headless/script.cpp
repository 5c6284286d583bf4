#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/core/exception.h"
#include "platform/ui/headless/script_store.h"
#include "platform/ui/winuser.h"

namespace kvplatform::headless {

ScriptStore& Script() {
  static ScriptStore store;
  return store;
}

void ScriptStore::Add(ScriptedInput input) {
  std::lock_guard lock(mutex);
  input.order = nextOrder++;
  auto at = std::upper_bound(inputs.begin(), inputs.end(), input, [](const auto& a, const auto& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  inputs.insert(at, std::move(input));
}

std::optional<ScriptedInput> ScriptStore::TakeDue(std::uint32_t now) {
  std::lock_guard lock(mutex);
  // Ticks compare as a signed difference, like every tick-count wait.
  if (inputs.empty() || static_cast<std::int32_t>(now - inputs.front().tick) < 0) return {};
  ScriptedInput first = std::move(inputs.front());
  inputs.erase(inputs.begin());
  return first;
}

std::optional<std::uint32_t> ScriptStore::NextTick() {
  std::lock_guard lock(mutex);
  if (inputs.empty()) return {};
  return inputs.front().tick;
}

namespace {

void AddEvent(std::uint32_t tick, ui::InputEvent event) {
  ScriptedInput input;
  input.tick = tick;
  input.event = std::move(event);
  Script().Add(std::move(input));
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

int ParseAnswer(const std::string& word) {
  if (word == "yes") return IDYES;
  if (word == "no") return IDNO;
  if (word == "ok") return IDOK;
  if (word == "cancel") return IDCANCEL;
  throw Exception("KORVANE_HEADLESS_ANSWERS: unknown answer \"" + word + "\"");
}

void ParseEntry(const std::string& entry) {
  const auto first = entry.find(':');
  const std::string verb = entry.substr(first + 1, entry.find(':', first + 1) - first - 1);
  const auto argAt = entry.find(':', first + 1);
  const std::string arg = argAt == std::string::npos ? "" : entry.substr(argAt + 1);
  char* end = nullptr;
  const unsigned long tick = std::strtoul(entry.c_str(), &end, 10);
  if (first == std::string::npos || end != entry.c_str() + first)
    throw Exception("KORVANE_HEADLESS_SCRIPT: no time in \"" + entry + "\"");
  const auto t = static_cast<std::uint32_t>(tick);
  if (verb == "key" && !arg.empty()) {
    KeyAt(t, static_cast<WORD>(std::strtoul(arg.c_str(), nullptr, 0)));
  } else if (verb == "close") {
    CloseAt(t);
  } else if (verb == "menu" && !arg.empty()) {
    MenuAt(t, arg);
  } else if (verb == "capture" && !arg.empty()) {
    CaptureAt(t, arg);
  } else if (verb == "click" && arg.find(',') != std::string::npos) {
    ClickAt(t, std::atoi(arg.c_str()), std::atoi(arg.c_str() + arg.find(',') + 1));
  } else {
    throw Exception("KORVANE_HEADLESS_SCRIPT: cannot read \"" + entry + "\"");
  }
}

}  // namespace

void ReadScriptFromEnvironment() {
  {
    std::lock_guard lock(Script().mutex);
    if (Script().environmentRead) return;
    Script().environmentRead = true;
  }
  if (const char* script = std::getenv("KORVANE_HEADLESS_SCRIPT"))
    for (const auto& entry : Split(script, ';')) ParseEntry(entry);
  if (const char* answers = std::getenv("KORVANE_HEADLESS_ANSWERS"))
    for (const auto& word : Split(answers, ';')) AnswerNextBox(ParseAnswer(word));
}

void KeyAt(std::uint32_t tick, WORD key, unsigned shift) {
  ui::InputEvent down = ui::InputEvent::Of(ui::InputKind::KeyDown);
  down.key = key;
  down.shift = shift;
  ui::InputEvent up = down;
  up.kind = ui::InputKind::KeyUp;
  AddEvent(tick, down);
  AddEvent(tick, up);
}

void CloseAt(std::uint32_t tick) { AddEvent(tick, ui::InputEvent::Of(ui::InputKind::Close)); }

void ClickAt(std::uint32_t tick, int x, int y) {
  ui::InputEvent down = ui::InputEvent::Of(ui::InputKind::MouseDown);
  down.x = x;
  down.y = y;
  down.button = 1;
  ui::InputEvent up = down;
  up.kind = ui::InputKind::MouseUp;
  AddEvent(tick, down);
  AddEvent(tick, up);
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

std::vector<ShownBox> ShownBoxes() {
  std::lock_guard lock(Script().mutex);
  return Script().boxes;
}

std::vector<std::string> ShownErrors() {
  std::lock_guard lock(Script().mutex);
  return Script().errors;
}

int PendingInputs() {
  std::lock_guard lock(Script().mutex);
  return static_cast<int>(Script().inputs.size());
}

void ResetScript() {
  std::lock_guard lock(Script().mutex);
  Script().inputs.clear();
  Script().answers.clear();
  Script().boxes.clear();
  Script().errors.clear();
}

}  // namespace kvplatform::headless
