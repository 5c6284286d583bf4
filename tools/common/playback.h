// What the players in tools/ share while something plays: passing time (for real, or on the
// virtual clock when rendering into a file, as fast as the machine can), the progress line,
// which is written only to a terminal, so that a log never fills with "\r" lines, and the end of
// a run.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/clock.h"

namespace kvtools {

// "1:05", "1:02:03"; "--:--" for a length that is not known or has no end.
std::string FormatTime(double seconds);

class Pacer {
 public:
  // Rendering: time passes on the virtual clock (which the program must have chosen).
  explicit Pacer(bool rendering);
  // Lets `ms` milliseconds pass.
  void Pass(std::uint32_t ms);
  // Seconds since construction or the last Restart.
  double Seconds() const;
  void Restart();

 private:
  bool rendering_;
  kvplatform::Nanos start_;
};

// One line of progress on stderr, rewritten in place. Silent when stderr is not a terminal.
class StatusLine {
 public:
  StatusLine();
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool Active() const { return active_; }
  void Show(const std::string& text);
  // Ends the line (the next output starts on a line of its own).
  void Finish();

 private:
  bool active_;
  bool shown_ = false;
  std::string last_;
};

// Sends a player's sound into the WAV file `wav` on the virtual clock when it is given, else to
// the output the audio setting names (a bad setting, or a file that cannot be written, throws
// its ToolError). False when the output could not open the file after all: it has said why, and
// the player does not go on without it.
bool OpenPlayerOutput(const std::string& wav);

// Whether the audio output has failed (a file of -w that cannot be written, say): a run stops.
bool OutputFailed();

// Plays `files` in turn with `play` until a stop is requested or the output fails. A file whose
// `play` throws has its error reported and the run goes on with the next; returns 1 when any
// failed, else 0.
int PlayEach(const std::vector<std::string>& files,
             const std::function<void(const std::string&)>& play);

// Ends a player's run that stopped with `status`: closes the audio output, so that a run that
// failed leaves what was at the path of -w and a file that could not be written whole fails the
// run (its message is printed), and returns the status to leave with (the stop signal's after
// one).
int FinishPlaying(int status);

}  // namespace kvtools
