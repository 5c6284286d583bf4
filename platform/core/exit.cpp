#include "platform/core/exit.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/core/immortal.h"

namespace kvplatform {
namespace {

constexpr std::size_t kStages = static_cast<std::size_t>(ExitStage::Display) + 1;

struct Sequence {
  std::mutex mu;
  std::array<std::vector<ExitStep>, kStages> steps;
  pid_t owner = 0;  // the process whose steps these are
  bool ran = false;
  bool failed = false;
};

Sequence& TheSequence() {
  static Immortal<Sequence> sequence;
  return sequence.get();
}

volatile std::sig_atomic_t gStopSignal = 0;
std::atomic<int> gBlockingCalls{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Ends the process by `signal`'s default action (a shell sees 128 + signal).
void DieBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

extern "C" void OnStopSignal(int signal) {
  // The handler is one-shot (SA_RESETHAND): a second signal takes the default action itself.
  if (gBlockingCalls.load(std::memory_order_relaxed) > 0) {
    std::raise(signal);  // delivered, by the default action, once the handler returns
    return;
  }
  gStopSignal = signal;
}

// Runs every step not run yet; true when one failed. Steps added by a step still run.
bool RunSteps() {
  Sequence& s = TheSequence();
  {
    std::lock_guard lock(s.mu);
    if (s.owner != getpid() || s.ran) return s.failed;
    s.ran = true;
  }
  bool failed = false;
  for (std::size_t stage = 0; stage < kStages; ++stage) {
    for (std::size_t i = 0;; ++i) {
      ExitStep step;
      {
        std::lock_guard lock(s.mu);
        if (i >= s.steps[stage].size()) break;
        step = std::move(s.steps[stage][i]);
      }
      const std::string error = step ? step() : std::string();
      if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
        failed = true;
      }
    }
  }
  std::lock_guard lock(s.mu);
  s.failed = failed;
  return failed;
}

// The way out of a program that left without FinishProgram: the sequence runs here, and a
// failure or a stop signal still decides how the process ends.
void AtExit() {
  const bool failed = RunSteps();
  if (!failed && gStopSignal == 0) return;
  std::fflush(nullptr);
  if (!failed) DieBy(gStopSignal);
  _exit(1);
}

}  // namespace

void AddExitStep(ExitStage stage, ExitStep step) {
  Sequence& s = TheSequence();
  std::lock_guard lock(s.mu);
  if (s.owner != getpid()) {
    // The first step of this process (a forked child starts its own sequence).
    if (s.owner == 0) std::atexit(AtExit);
    s.owner = getpid();
    s.ran = false;
    s.failed = false;
    for (auto& steps : s.steps) steps.clear();
  }
  s.steps[static_cast<std::size_t>(stage)].push_back(std::move(step));
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return gStopSignal; }

void ForgetStopSignal() {
  gStopSignal = 0;
  InstallStopSignals();
}

BlockingCall::BlockingCall() {
  gBlockingCalls.fetch_add(1);
  if (gStopSignal != 0) DieBy(gStopSignal);
}

BlockingCall::~BlockingCall() { gBlockingCalls.fetch_sub(1); }

int FinishProgram(int status) {
  const bool failed = RunSteps();
  std::fflush(nullptr);
  if (failed) return 1;
  if (gStopSignal == 0) return status;
  DieBy(gStopSignal);
  return 128 + gStopSignal;  // the signal is ignored: its status, as a shell would give it
}

void EndProcess(int status) { std::exit(FinishProgram(status)); }

}  // namespace kvplatform
