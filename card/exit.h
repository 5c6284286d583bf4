// How the card ends the process: Escape, File > Exit, a window closed during a wait, and a No
// to the start notice all end it at once with an exit code. The program ends through its exit
// sequence (platform/core/exit.h: the recording is finished, then ShutDown, then the sound and
// the window system), whether it ends so, by returning from WinMain or by a stop signal; a test
// installs a handler that unwinds back to it instead.
#pragma once

#include <functional>

namespace kesto {

using ExitHandler = std::function<void(int code)>;

// Installs the handler (an empty one restores the runtime's exit).
void SetExitHandler(ExitHandler handler);

// Ends the process with `code` through the installed handler, else the exit sequence; never
// returns.
[[noreturn]] void EndProgram(int code);

// The card's step of the way out: waits for the jingle worker, then destroys the forms (the
// sequencer stops and closes its output), before the window system closes.
void ShutDown();
// Makes ShutDown a step of the program's exit sequence (once, at start).
void HookShutDown();

}  // namespace kesto
