// How much of a processor core the form programs use while nothing changes on the screen, run as
// a user runs them on an X server (start it under xvfb-run). Each phase samples the process's
// threads from /proc over a few seconds of wall time: the main (user-interface) thread, which
// should be nearly idle while a caption holds or a key is awaited, beside the other threads
// (the sequencer's timer, the soft synth and the audio output), which is what the tune takes.
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/release/bench/idle/bench_idle
//
// The card plays its tune through the soft synth into the null audio output (KORVANE_AUDIO=null,
// the synth still renders every block) unless the environment says otherwise.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/x_user.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of one thread so far, in seconds (the scheduler's own count, in nanoseconds).
double ThreadSeconds(const std::filesystem::path& task) {
  std::ifstream in(task / "schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) * 1e-9;
}

std::string ThreadName(const std::filesystem::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Seconds of processor time: the main thread's, and the others' by thread name.
struct CpuTimes {
  double main = 0;
  std::map<std::string, double> others;
};

CpuTimes Sample(pid_t pid) {
  CpuTimes t;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const double seconds = ThreadSeconds(task.path());
    if (task.path().filename() == std::to_string(pid)) t.main += seconds;
    else t.others[ThreadName(task.path())] += seconds;
  }
  return t;
}

// Samples every 100 ms for `ms`: the main thread's share of a core over the whole phase and its
// median and first quartile over the 100 ms slices (the quiet slices are the held pictures;
// the mean adds the fades' work), and the other threads' share, by name.
void Phase(pid_t pid, const char* program, const char* what, int ms) {
  const CpuTimes first = Sample(pid);
  const auto start = Clock::now();
  std::vector<double> slices;
  CpuTimes previous = first;
  auto lastTime = start;
  while (Clock::now() - start < std::chrono::milliseconds(ms)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const CpuTimes now = Sample(pid);
    const auto time = Clock::now();
    slices.push_back((now.main - previous.main) /
                     std::chrono::duration<double>(time - lastTime).count());
    previous = now;
    lastTime = time;
  }
  const double wall = std::chrono::duration<double>(lastTime - start).count();
  std::vector<double> sorted = slices;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  const double quiet = sorted.empty() ? 0 : sorted[sorted.size() / 4];
  std::printf("%-9s %s\n", program, what);
  std::printf(
      "          main thread    mean %5.2f %%  median %5.2f %%  first quartile %5.2f %% of a core\n",
      100 * (previous.main - first.main) / wall, 100 * median, 100 * quiet);
  double others = 0;
  std::string names;
  for (const auto& [name, seconds] : previous.others) {
    const auto before = first.others.find(name);
    const double share = (seconds - (before == first.others.end() ? 0 : before->second)) / wall;
    others += share;
    if (share >= 0.001)
      names += "  " + name + " " + std::to_string(100 * share).substr(0, 4) + " %";
  }
  std::printf("          other threads  mean %5.2f %% of a core:%s\n", 100 * others, names.c_str());
  std::fflush(stdout);
}

pid_t Start(const std::string& path) {
  setenv("KORVANE_AUDIO", "null", 0);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // The programs beside this one in the build tree, unless named on the command line.
  const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::filesystem::path root = here.parent_path().parent_path();
  const std::string card = argc > 1 ? argv[1] : (root / "card/korvane-card").string();
  const std::string formdemo = argc > 2 ? argv[2] : (root / "tools/formdemo/formdemo").string();
  const std::string drawdemo = argc > 3 ? argv[3] : (root / "tools/drawdemo/drawdemo").string();
  if (xuser::ScreenPixel(0, 0) == 0xDEADBEEF) {
    std::fprintf(stderr, "bench_idle: needs an X server (run it under xvfb-run)\n");
    return 2;
  }
  const char* title = "Ostrelle - N-VALTE";

  if (pid_t pid = Start(card); pid > 0) {
    if (xuser::WaitForWindow(title, 15000)) {
      Phase(pid, "card", "the start notice, waiting for an answer", 3000);
      xuser::PressKey(title, "Return", 5000);
      xuser::ScreenShows(0x75DEAD, 10000);
      std::this_thread::sleep_for(std::chrono::milliseconds(6000));  // the logo scene's end
      Phase(pid, "card", "\"Press ENTER key\", tune playing", 4000);
      xuser::PressKey(title, "Return", 5000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the statements
      xuser::PressKey(title, "Return", 5000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      Phase(pid, "card", "captions and their fades, tune playing", 12000);
    } else {
      std::fprintf(stderr, "bench_idle: the card's notice never showed\n");
    }
    Stop(pid);
  }
  if (pid_t pid = Start(formdemo); pid > 0) {
    if (xuser::WaitForWindow("Korvane フォームデモ", 15000))
      Phase(pid, "formdemo", "shown, no input", 4000);
    Stop(pid);
  }
  if (pid_t pid = Start(drawdemo); pid > 0) {
    if (xuser::WaitForWindow("drawdemo", 15000))
      Phase(pid, "drawdemo", "animating at 60 frames a second", 4000);
    Stop(pid);
  }
  return 0;
}
