// How a program ends: one sequence of steps, run once, in a fixed order, whichever way the program
// ends (its main returns, EndProcess, an exception reported by its entry, a stop signal):
//
//   1. Recording  the recording is finished (its file gets its index and trailer);
//   2. Program    the program's own workers stop (threads that use the components);
//   3. Forms      the forms and the components they own are destroyed (MIDI gets all notes off);
//   4. Sound      timers and the audio output stop; an audio file gets its final sizes;
//   5. Display    the window system closes.
//
// A step that fails returns its message ("recording: writing x.mp4: No space left on device"):
// it is printed as "<program>: <message>" and the program's status becomes 1. A program that a
// stop signal (SIGINT, SIGTERM) ended, and that nothing failed in, then ends by that signal, so a
// shell sees 128 + the signal.
//
// Units register their steps when they start what a step finishes. The sequence is run by
// EndProcess or FinishProgram; a program that leaves through std::exit or by returning from main
// without them has it run by the one exit handler of this unit, which also turns a failed step
// into status 1. No other exit handler tears anything down.
//
// Thread contract: AddExitStep from any thread; the stop-signal state may be read from any
// thread and is written by the signal handler; FinishProgram and EndProcess on the main thread.
// A process forked from the program (a helper) never runs the program's steps.
#pragma once

#include <functional>
#include <string>

namespace kvplatform {

enum class ExitStage { Recording, Program, Forms, Sound, Display };

// Returns an empty string when it succeeded, else what failed.
using ExitStep = std::function<std::string()>;

// Adds a step to its stage; steps of one stage run in the order they were added.
void AddExitStep(ExitStage stage, ExitStep step);

// Installs the handlers of SIGINT and SIGTERM: the first one only notes the signal for the
// program's loop to see (StopSignal); a second one ends the process at once by that signal, as
// does any while a BlockingCall lives.
void InstallStopSignals();
// The signal that asked the program to stop, 0 when none did.
int StopSignal();
// Forgets a noted stop signal (a test that sent one to itself) and installs the handlers again.
void ForgetStopSignal();

// While one lives, a stop signal ends the process at once (a call that a signal cannot cut
// short: opening a file or a device).
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

// Runs the exit sequence (once; later calls run nothing) and returns the status to leave with:
// `status`, or 1 when a step failed. When a stop signal ended a program that nothing failed in,
// it does not return: the process ends by that signal.
int FinishProgram(int status);

// FinishProgram, then std::exit with its status.
[[noreturn]] void EndProcess(int status);

}  // namespace kvplatform
