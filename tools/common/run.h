// How every program in tools/ starts, stops and fails: one guarded entry (Guarded), the stop
// signals (SIGINT, SIGTERM), the error lines on stderr and the exit status.
//
// A stop signal asks the program to stop; its loop sees StopRequested(), stops what is sounding
// and returns. While the program waits in a call that a signal cannot cut short (opening a file
// or a device: a BlockingCall), or when a second signal comes, the signal ends the process at
// once. Whichever way the body ends, Guarded runs the program's exit sequence
// (platform/core/exit.h: the recording is finished, the forms and the sound stopped, the outputs
// closed) and leaves with the status: the body's, 1 when it threw or a step of the way out
// failed, and after a stop signal the process ends by that signal (a shell sees 130 after
// Ctrl-C, 143 after SIGTERM).
//
// Errors: "<program>: <text>" on stderr, in the words of a command line ("kvmidiplay: cannot
// load song.mid: No such file or directory"); a library error that the program has no words of
// its own for is shown on one line with the library's text, the system's reason or "out of
// memory" following it in brackets. Exit status 1 (2 is for a bad command line, cli.h).
//
// Threads: the signal state may be read from any thread; everything else is for the main thread.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/exit.h"
#include "platform/core/streams.h"

namespace kvtools {

bool StopRequested();
// 128 + the signal that asked to stop (0 when none did).
int StopStatus();

// While one lives, a stop signal ends the process at once.
using kvplatform::BlockingCall;

// Prints "<program>: <text>".
void Error(std::string_view text);
// A library message ("TKorvaneMidi エラー\n\n...\nファイル名：x") on one line:
// "TKorvaneMidi エラー: ...ファイル名：x".
std::string OneLine(std::string_view message);
// Why `path` cannot be read as a file (the platform's check, platform/core/streams.h).
using kvplatform::FileProblem;

// Why KORVANE_AUDIO names no audio output ("KORVANE_AUDIO=bogus: not an audio output (sdl, null
// or wav:FILE)"); empty when it is unset or names one. For players, which refuse to run on a
// setting the library would only warn about.
std::string AudioSettingProblem();

// An error with the system's reason attached (shown as "<message> (<reason>)").
class ToolError : public std::exception {
 public:
  explicit ToolError(std::string message, std::string reason = {});
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The line for a file the program could not load: "cannot load FILE: WHY".
ToolError CannotLoad(const std::string& file, const std::string& why);
// For a catch (...) block around loading `file`: throws the exception in flight again as
// CannotLoad, WHY being the cause the library attached (the system's reason, "out of memory")
// or else the library's own message on one line. A ToolError, in the program's own words,
// passes unchanged.
[[noreturn]] void RethrowAsCannotLoad(const std::string& file);

// For a catch (...) block: prints the exception in flight and returns the exit status (1).
int ReportFailure();

// The entry of every program: installs the stop signals, runs the body (its result, or
// ReportFailure's when it throws), then the exit sequence; returns the status for main to
// return.
template <class F>
int Guarded(F&& body) {
  kvplatform::InstallStopSignals();
  int status = 1;
  try {
    status = body();
  } catch (...) {
    status = ReportFailure();
  }
  return kvplatform::FinishProgram(status);
}

// The whole main of a program whose command line fills an Options: `parse` (the status to leave
// with when it gives one, as after --help or a wrong option), else `body` through Guarded.
template <class Options, class Parse, class Body>
int Main(int argc, char** argv, Parse&& parse, Body&& body) {
  Options options;
  if (const std::optional<int> exit = parse(argc, argv, options)) return *exit;
  return Guarded([&] { return body(options); });
}

}  // namespace kvtools
