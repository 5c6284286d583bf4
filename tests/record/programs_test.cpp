// Recording whole programs as a user runs them: stopped by a signal, the file still plays; a
// write that fails ends the program with status 1 and its message, and leaves the file that was
// at the path; the demos' --record records their window for the length asked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/record/decoded.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Program {
  std::string path;
  std::vector<std::string> args;           // after the path; "FILE" stands for the video's path
  std::map<std::string, std::string> env;  // "FILE" in a value likewise
};

struct Finished {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string err;
};

// The test's scratch folder, where the program runs and writes.
class Scratch : public kvtest::ScratchDir {
 public:
  Scratch() : ScratchDir("kvrecord") {}
  // Names in the folder other than `keep`: temporary files left behind.
  std::vector<std::string> Others(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir()))
      if (e.path().filename() != keep && e.path().filename() != "err")
        names.push_back(e.path().filename());
    return names;
  }
  // The largest file's size (the recording being written, under whatever name).
  std::uintmax_t Largest() const {
    std::uintmax_t most = 0;
    for (const auto& e : fs::directory_iterator(Dir())) most = std::max(most, e.file_size());
    return most;
  }
};

std::string Replace(std::string s, const std::string& file) {
  if (const auto at = s.find("FILE"); at != std::string::npos) s.replace(at, 4, file);
  return s;
}

// Runs the program in the scratch folder, headless with no sound device. `shell` (sh commands)
// runs before it; `during` is called with its process id once it runs.
Finished RunProgram(const Program& p, const Scratch& scratch, const std::string& file,
                    const std::string& shell = {}, const std::function<void(pid_t)>& during = {}) {
  const fs::path err = scratch.Dir() / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    if (chdir(scratch.Dir().c_str()) != 0) _exit(126);
    setenv("KORVANE_AUDIO", "null", 1);
    setenv("KORVANE_VIDEO", "headless", 1);
    for (const auto& [k, v] : p.env) setenv(k.c_str(), Replace(v, file).c_str(), 1);
    std::vector<std::string> command{
        "/bin/sh", "-c", (shell.empty() ? "" : shell + "; ") + "exec \"$0\" \"$@\"", p.path};
    for (const std::string& a : p.args) command.push_back(Replace(a, file));
    kvtest::ExecOrExit(std::move(command));
  }
  if (during) during(pid);
  Finished f;
  const kvtest::ChildExit ended = kvtest::WaitForChild(pid, std::chrono::steady_clock::now() + 60s);
  if (ended.timedOut) ADD_FAILURE() << p.path << " still runs after 60 s";
  f.status = ended.status;
  std::ifstream in(err);
  f.err.assign(std::istreambuf_iterator<char>(in), {});
  return f;
}

const Program kCard{KV_CARD, {"--record", "FILE"}, {}};
const Program kDrawDemoEnv{KV_DRAWDEMO, {}, {{"KORVANE_RECORD", "FILE"}}};
const Program kDemo3D{KV_KV3DDEMO, {"--record", "FILE"}, {{"KORVANE_RECORD_SECONDS", "0"}}};

struct SignalCase {
  const char* label;
  Program program;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

class RecordingStoppedBySignal : public ::testing::TestWithParam<SignalCase> {};

// The signal comes once the file holds some video, while the program still runs (none of these
// ends by itself soon: the card's show lasts over a minute, the demos until they are stopped).
TEST_P(RecordingStoppedBySignal, LeavesAFileThatPlaysUpToThatPoint) {
  const SignalCase& c = GetParam();
  Scratch scratch;
  const Finished f = RunProgram(c.program, scratch, "out.mp4", {}, [&](pid_t pid) {
    const auto start = std::chrono::steady_clock::now();
    while (scratch.Largest() < 64 * 1024 && std::chrono::steady_clock::now() - start < 30s)
      std::this_thread::sleep_for(10ms);
    kill(pid, c.signal);
  });
  EXPECT_EQ(f.status, 128 + c.signal) << f.err;
  const kvtest::Decoded d = kvtest::Decode((scratch.Dir() / "out.mp4").string());
  EXPECT_EQ(d.videoCodec, "h264") << f.err;
  EXPECT_EQ(d.audioCodec, "aac");
  EXPECT_GT(d.frames.size(), 10u);
  EXPECT_GT(d.duration, 0.3);
  EXPECT_TRUE(scratch.Others("out.mp4").empty()) << "a temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordingStoppedBySignal,
                         ::testing::Values(SignalCase{"card_SIGINT", kCard, SIGINT},
                                           SignalCase{"card_SIGTERM", kCard, SIGTERM},
                                           SignalCase{"drawdemo_KORVANE_RECORD_SIGTERM",
                                                      kDrawDemoEnv, SIGTERM},
                                           SignalCase{"kv3ddemo_SIGINT", kDemo3D, SIGINT}),
                         [](const auto& info) { return std::string(info.param.label); });

struct WriteErrorCase {
  const char* label;
  Program program;
  const char* name;  // the program's name in its message
};

void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.label; }

class RecordingWriteError : public ::testing::TestWithParam<WriteErrorCase> {};

// A file-size limit makes the writes fail part-way (EFBIG, the way a full disk fails them with
// ENOSPC), with the signal of an exceeded limit ignored as a shell's trap does.
TEST_P(RecordingWriteError, EndsWithStatus1AndItsMessageAndKeepsTheFileThatWasThere) {
  const WriteErrorCase& c = GetParam();
  Scratch scratch;
  std::ofstream(scratch.Dir() / "out.mp4") << "previous";
  const Finished f = RunProgram(c.program, scratch, "out.mp4", "trap '' XFSZ; ulimit -f 200");
  EXPECT_EQ(f.status, 1) << f.err;
  EXPECT_NE(f.err.find(std::string(c.name) + ": recording: writing out.mp4: File too large"),
            std::string::npos)
      << f.err;
  std::ifstream in(scratch.Dir() / "out.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
  EXPECT_TRUE(scratch.Others("out.mp4").empty()) << "a temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RecordingWriteError,
    ::testing::Values(
        WriteErrorCase{"card", kCard, "korvane-card"},
        WriteErrorCase{"drawdemo_KORVANE_RECORD", kDrawDemoEnv, "drawdemo"},
        WriteErrorCase{
            "kv3ddemo",
            {KV_KV3DDEMO, {}, {{"KORVANE_RECORD", "FILE"}, {"KORVANE_RECORD_SECONDS", "30"}}},
            "kv3ddemo"}),
    [](const auto& info) { return std::string(info.param.label); });

// Programs that only wait for input are kept open for the length asked.
TEST(DemoRecordOption, RecordsTheWindowForTheLengthAsked) {
  for (const char* program : {KV_FORMDEMO, KV_CONTROLSDEMO}) {
    SCOPED_TRACE(program);
    Scratch scratch;
    const Finished f = RunProgram(
        {program, {"--record", "FILE"}, {{"KORVANE_RECORD_SECONDS", "2"}}}, scratch, "demo.webm");
    EXPECT_EQ(f.status, 0) << f.err;
    const kvtest::Decoded d = kvtest::Decode((scratch.Dir() / "demo.webm").string());
    EXPECT_EQ(d.videoCodec, "vp9") << f.err;
    EXPECT_NEAR(static_cast<double>(d.frames.size()), 60, 1);
  }
}

// The encoder and FFmpeg's libraries are a module that a program loads when it starts recording:
// the card playing its show without --record maps none of them (while it runs, with the synth's
// library mapped), and with it maps them.
TEST(RecorderModule, FfmpegIsMappedOnlyInAProgramThatRecords) {
  for (bool record : {false, true}) {
    SCOPED_TRACE(record ? "--record" : "no --record");
    Scratch scratch;
    bool running = false, mapped = false;
    Program card{KV_CARD, {}, {{"KORVANE_HEADLESS_ANSWERS", "yes"}}};
    if (record) card.args = {"--record", "FILE"};
    const Finished f = RunProgram(card, scratch, "out.mp4", {}, [&](pid_t pid) {
      auto look = [&] {
        // Only once the child runs the card (before, it is a copy of this test, which links both).
        std::error_code ec;
        const fs::path proc = "/proc/" + std::to_string(pid);
        if (fs::read_symlink(proc / "exe", ec) != fs::canonical(KV_CARD, ec)) return;
        std::ifstream in(proc / "maps");
        const std::string maps(std::istreambuf_iterator<char>(in), {});
        running = running || maps.find("libfluidsynth") != std::string::npos;
        mapped = mapped || maps.find("libavcodec") != std::string::npos;
      };
      // Until the recording has some video, or for a second of the show.
      const auto start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < (record ? 30s : 1s) &&
             !(record && scratch.Largest() >= 64 * 1024)) {
        look();
        std::this_thread::sleep_for(5ms);
      }
      look();
      kill(pid, SIGTERM);
    });
    if (record) {
      EXPECT_EQ(f.status, 128 + SIGTERM) << f.err;
    }
    EXPECT_TRUE(running) << f.err;
    EXPECT_EQ(mapped, record);
  }
}

}  // namespace
