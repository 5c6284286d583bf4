// How every program in tools/ starts, stops and fails: the stop signals (SIGINT, SIGTERM), the
// error lines on stderr and the exit status.
//
// A stop signal asks the program to stop; its loop sees StopRequested(), stops what is sounding
// and exits with StopStatus() (130 after Ctrl-C, 143 after SIGTERM). While the program waits in a
// call that a signal cannot cut short (opening a file or a device: a BlockingCall), or when a
// second signal comes, the signal ends the process at once with that status.
//
// Errors: "<program>: <text>" on stderr. A library error is shown on one line with its own text;
// the system's reason for a file, or "out of memory", follows it in brackets. Exit status 1.
//
// Threads: the signal state may be read from any thread; everything else is for the main thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/core/streams.h"

namespace kvtools {

// Installs the handlers of SIGINT and SIGTERM.
void InstallStopSignals();
bool StopRequested();
// 128 + the signal that asked to stop (0 when none did).
int StopStatus();

// While one lives, a stop signal ends the process at once.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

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

// For a catch (...) block: prints the exception in flight and returns the exit status (1).
int ReportFailure();

// Runs the program's body: its result, or ReportFailure's when it throws.
template <class F>
int Guarded(F&& body) {
  try {
    return body();
  } catch (...) {
    return ReportFailure();
  }
}

}  // namespace kvtools
