// How the card ends the process: Escape, File > Exit, a window closed during a wait, and a No
// to the start notice all end it at once with an exit code. The program ends through the
// runtime's normal exit path (which destroys the forms, so the tune stops and the MIDI output
// closes); a test installs a handler that unwinds back to it instead.
#pragma once

#include <functional>

namespace kesto {

using TExitHandler = std::function<void(int code)>;

// Installs the handler (an empty one restores the runtime's exit).
void SetExitHandler(TExitHandler handler);

// Ends the process with `code` through the installed handler; never returns.
[[noreturn]] void EndProgram(int code);

// The way out, before the runtime's exit: waits for the jingle worker, then destroys the forms
// (the sequencer stops and closes its output). Done here rather than left to the runtime's exit
// handlers, which may run after the window system's own tables are gone.
void ShutDown();

}  // namespace kesto
