/*
 * Keeps time, progress output and the audio destination for a player run. OpenPlayerOutput comes
 * first, because for a WAV file it switches the process to the virtual clock that a rendering
 * Pacer then reads and advances. PlayEach plays the files and keeps a failure status, and
 * FinishPlaying closes the output and settles the exit status.
 */
#include "tools/common/playback.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/audio/audio_output.h"
#include "platform/core/streams.h"
#include "tools/common/run.h"

namespace kvtools {

// Fractions are cut off, so 59.9 gives "0:59"; 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 %
// 60 = 5, shown as "1:02:05".
std::string FormatTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const auto s = static_cast<long long>(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

Pacer::Pacer(bool rendering) : rendering_(rendering), start_(kvplatform::Now()) {}

void Pacer::Pass(std::uint32_t ms) {
  if (rendering_) {
    kvplatform::AdvanceVirtualMs(ms);
  } else {
    Sleep(ms);
  }
}

double Pacer::Seconds() const {
  return std::chrono::duration<double>(kvplatform::Now() - start_).count();
}

void Pacer::Restart() { start_ = kvplatform::Now(); }

StatusLine::StatusLine() : active_(isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine() { Finish(); }

void StatusLine::Show(const std::string& text) {
  if (!active_ || text == last_) return;
  last_ = text;
  // The carriage return goes back to the line's start and the escape sequence erases to its end,
  // so a shorter text leaves no tail of a longer one.
  std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void StatusLine::Finish() {
  if (!shown_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  shown_ = false;
  // Forgetting the text lets the same words be shown again on a new line.
  last_.clear();
}

bool OpenPlayerOutput(const std::string& wav) {
  if (wav.empty()) {
    if (const std::string problem = AudioSettingProblem(); !problem.empty())
      throw ToolError(problem);
    return true;
  }
  kvplatform::UseVirtualClock();
  // Lives until the function returns, so it covers both the probe and the reopening below.
  BlockingCall opening;
  {
    // A file that cannot be written is said once, in the player's words, before the output
    // would warn and fall silent.
    kvplatform::ReplacementFile probe(wav);
    std::string why;
    if (!probe.Create(why)) throw ToolError("cannot write " + wav + ": " + why);
  }
  kvplatform::ReopenAudioOutput("wav:" + wav);
  return kvplatform::AudioOutput::Get().Kind() == kvplatform::AudioBackendKind::Wav;
}

bool OutputFailed() { return kvplatform::AudioOutput::Get().Fault().has_value(); }

int PlayEach(const std::vector<std::string>& files,
             const std::function<void(const std::string&)>& play) {
  int status = 0;
  for (const std::string& file : files) {
    // Checked before each file, so a stop during one file keeps the status of those already
    // played.
    if (StopRequested() || OutputFailed()) break;
    try {
      play(file);
    } catch (...) {
      status = ReportFailure();
    }
  }
  return status;
}

int FinishPlaying(int status) {
  // Only a status of 0 closes the output as a success; a stop signal's status then outranks even a
  // failure.
  if (const auto fault = kvplatform::CloseAudioOutput(status == 0)) {
    Error(*fault);
    status = 1;
  }
  return StopRequested() ? StopStatus() : status;
}

}  // namespace kvtools
