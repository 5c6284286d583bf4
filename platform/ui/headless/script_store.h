// The script's storage, shared by the public script calls and the headless window system.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/headless/script.h"
#include "platform/ui/window_system.h"

namespace kvplatform::headless {

enum class ScriptAction { Input, Capture };

struct ScriptedInput {
  std::uint32_t tick = 0;
  std::uint64_t order = 0;  // inputs of one tick keep the order they were given in
  ScriptAction action = ScriptAction::Input;
  ui::InputEvent event;  // its window is filled in at delivery (the active window)
  std::string path;      // capture file
};

struct ScriptStore {
  std::mutex mutex;
  std::vector<ScriptedInput> inputs;  // kept sorted by (tick, order)
  std::uint64_t nextOrder = 0;
  std::deque<int> answers;
  std::vector<ShownBox> boxes;
  std::vector<std::string> errors;
  bool environmentRead = false;
  int beeps = 0;

  void Add(ScriptedInput input);
  // The earliest input due at `now`, removed from the script.
  std::optional<ScriptedInput> TakeDue(std::uint32_t now);
  std::optional<std::uint32_t> NextTick();
};

ScriptStore& Script();
// Reads KORVANE_HEADLESS_SCRIPT and KORVANE_HEADLESS_ANSWERS once; raises Exception on an entry
// it cannot read.
void ReadScriptFromEnvironment();
// Adds the entries of a script or answer list in the environment variables' syntax. An entry
// that cannot be read raises Exception naming it, and then nothing of the text is added.
void AddScript(const std::string& script);
void AddAnswers(const std::string& answers);

}  // namespace kvplatform::headless
