// The card in a real window on an X server (run under xvfb-run), on the steady clock: the
// notice is answered from the keyboard, the logo and then the English statement appear on the
// screen, and Escape ends the card (with the default soft-synth output); a card file plays in
// the same window and leaves on Escape; an interrupt ends it
// through its way out with the MIDI output reset; the programs run as processes end on SIGINT
// and SIGTERM as a shell expects, and without a display say so and fail. With
// KORVANE_CARD_SCREENSHOT set, the window at the first statement is saved there as a PNG.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "card/cardfile/player.h"
#include "card/exit.h"
#include "card/kestoCard.h"
#include "card/kestoUnit1.h"
#include "platform/midi/midiout.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/window_system.h"
#include "tests/ui/x_user.h"

namespace {

struct Ended {
  int code;
};

TEST(CardWindow, ShowsTheLogoThenTheStatementAndLeavesOnEscape) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  kesto::SetExitHandler([](int code) {
    if (const char* shot = std::getenv("KORVANE_CARD_SCREENSHOT"))
      kvplatform::ui::SaveWindowPng(Form1->Handle(), shot);
    throw Ended{code};
  });

  bool answered = false, sawLogo = false, sawStatement = false, pressedEscape = false;
  std::thread user([&] {
    answered = xuser::PressKey("Ostrelle - N-VALTE", "Return", 15000);
    sawLogo = xuser::ScreenShows(0x75DEAD, 10000);       // the mint of the logo
    sawStatement = xuser::ScreenShows(0xFFFF00, 15000);  // the statement's yellow
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pressedEscape = xuser::PressKey("Ostrelle - N-VALTE", "Escape", 5000);
  });

  const auto start = std::chrono::steady_clock::now();
  int code = -1;
  try {
    WinMain();
  } catch (const Ended& e) {
    code = e.code;
  }
  const int stage = Form1 ? Form1->Stage() : -1;
  kesto::ShutDown();
  user.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_TRUE(answered);
  EXPECT_TRUE(sawLogo);
  EXPECT_TRUE(sawStatement);
  EXPECT_TRUE(pressedEscape);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stage, 1) << "Escape came at the first statement";
  EXPECT_GT(seconds, 3.9) << "the first scene runs in real time";
}

// A card file in a real window: the birthday example's window comes up with its title, shows its
// background and its greeting, and Escape ends it.
TEST(CardWindow, PlaysACardFileAndLeavesOnEscape) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  kesto::SetExitHandler([](int code) { throw Ended{code}; });
  const auto card =
      kesto::cardfile::ReadCard(std::string(KV_CARD_EXAMPLES_DIR) + "/birthday/card.toml");
  bool sawBackground = false, sawGreeting = false, pressedEscape = false;
  std::thread user([&] {
    sawBackground = xuser::ScreenShows(0xFFF4E0, 15000);
    sawGreeting = xuser::ScreenShows(0xD02060, 10000);
    pressedEscape = xuser::PressKey("Happy Birthday!", "Escape", 5000);
  });
  int code = -1;
  try {
    kesto::cardfile::PlayCard(card);
  } catch (const Ended& e) {
    code = e.code;
  }
  kesto::ShutDown();
  user.join();
  kesto::SetExitHandler(nullptr);
  EXPECT_TRUE(sawBackground);
  EXPECT_TRUE(sawGreeting);
  EXPECT_TRUE(pressedEscape);
  EXPECT_EQ(code, 0);
}

// Ctrl-C while the logo fades in with the jingle: the card leaves as by File, Exit, and the
// last thing the MIDI output hears is its reset, so nothing is left sounding.
TEST(CardWindow, AnInterruptEndsTheCardWithTheMidiOutputReset) {
  kvplatform::SetMidiOutput("recorder");
  kvplatform::ClearRecordedMidi();
  kesto::SetExitHandler([](int code) { throw Ended{code}; });
  bool answered = false, sawLogo = false;
  std::thread user([&] {
    answered = xuser::PressKey("Ostrelle - N-VALTE", "Return", 15000);
    sawLogo = xuser::ScreenShows(0x75DEAD, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::raise(SIGINT);
  });
  int code = -1;
  try {
    WinMain();
  } catch (const Ended& e) {
    code = e.code;
  }
  user.join();
  kesto::ShutDown();
  const int signal = Application->QuitSignal();
  Application->ForgetQuitSignal();
  Application->Initialize();  // the one-shot handler again
  kesto::SetExitHandler(nullptr);
  kvplatform::SetMidiOutput("");

  EXPECT_TRUE(answered);
  EXPECT_TRUE(sawLogo);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(signal, SIGINT);
  const auto log = kvplatform::RecordedMidi();
  int notes = 0;
  for (const auto& m : log)
    if (m.kind == kvplatform::MidiRecord::Kind::Short && (m.bytes[0] & 0xF0) == 0x90) ++notes;
  EXPECT_GT(notes, 0) << "the jingle was playing";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().kind, kvplatform::MidiRecord::Kind::Reset);
}

// The programs as a user starts them, with what they print on stderr.
struct Process {
  pid_t pid = -1;
  int errFd = -1;

  // Starts `path` with the environment changed by `env` ("NAME=value" sets, "NAME" removes).
  static Process Start(const char* path, const std::vector<std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    for (const std::string& change : env) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(vars, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
      if (change.find('=') != std::string::npos) vars.push_back(change);
    }
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>(path), nullptr};
    Process p;
    if (posix_spawn(&p.pid, path, &actions, nullptr, argv, envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    p.errFd = pipeFds[0];
    return p;
  }

  // The wait status once it has ended, or -1 after `timeoutMs` (it is then killed).
  int Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }

  std::string Stderr() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(errFd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(errFd);
    return text;
  }
};

const std::vector<std::string> kQuiet = {"KORVANE_AUDIO=null", "KORVANE_MIDI_OUT=null",
                                         "KORVANE_VIDEO"};

// SIGINT and SIGTERM end each program through its way out; the shell sees the signal.
TEST(ProgramProcess, SignalsEndEveryFormProgram) {
  struct Case {
    const char* path;
    const char* title;
    bool answerNotice;
    int signal;
  } cases[] = {
      {KV_CARD_PROGRAM, "Ostrelle - N-VALTE", true, SIGINT},
      {KV_CARD_PROGRAM, "Ostrelle - N-VALTE", false, SIGTERM},  // while the notice waits
      {KV_FORMDEMO_PROGRAM, "Korvane フォームデモ", false, SIGINT},
      {KV_DRAWDEMO_PROGRAM, "drawdemo", false, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + strsignal(c.signal));
    Process p = Process::Start(c.path, kQuiet);
    ASSERT_GT(p.pid, 0);
    if (c.answerNotice) {
      EXPECT_TRUE(xuser::PressKey(c.title, "Return", 15000));
      EXPECT_TRUE(xuser::ScreenShows(0x75DEAD, 10000));  // the logo is up
    } else {
      EXPECT_TRUE(xuser::WaitForWindow(c.title, 15000));
    }
    kill(p.pid, c.signal);
    const int status = p.Wait(5000);
    ASSERT_NE(status, -1) << "still running 5 s after the signal";
    const std::string err = p.Stderr();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "status " << status << ": " << err;
    EXPECT_EQ(err.find("terminate called"), std::string::npos);
    xuser::WaitUntilGone(c.title, 5000);
  }
}

// No display, or an X server that is not there: the program says why and fails; nothing runs
// on invisibly.
TEST(ProgramProcess, WithoutADisplayAProgramSaysSoAndFails) {
  for (const char* path : {KV_CARD_PROGRAM, KV_FORMDEMO_PROGRAM, KV_DRAWDEMO_PROGRAM}) {
    // SDL held to x11 once aborted here, its exception shown through the display that had failed.
    for (const char* display :
         {"DISPLAY", "DISPLAY=:87", "DISPLAY=nowhere.invalid:0", "SDL_VIDEODRIVER=x11"}) {
      SCOPED_TRACE(std::string(path) + " " + display);
      std::vector<std::string> env = kQuiet;
      env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", display});
      Process p = Process::Start(path, env);
      ASSERT_GT(p.pid, 0);
      const int status = p.Wait(10000);
      const std::string err = p.Stderr();
      ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status << ": " << err;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(err.find("cannot open the display"), std::string::npos) << err;
      EXPECT_NE(err.find("KORVANE_VIDEO=headless"), std::string::npos) << err;
    }
  }
}

// An X server of the test's own, on a number it finds free (-displayfd), so that ending it
// leaves the one the test runs on.
struct OwnXServer {
  pid_t pid = -1;
  std::string display;

  static OwnXServer Start() {
    OwnXServer x;
    int numberFds[2];
    if (pipe(numberFds) != 0) return x;
    const std::string fd = std::to_string(numberFds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    if (posix_spawnp(&x.pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      x.pid = -1;
    close(numberFds[1]);
    std::string number;
    char c;
    while (x.pid > 0 && read(numberFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(numberFds[0]);
    if (!number.empty()) x.display = ":" + number;
    return x;
  }

  void Stop() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// The X server goes away under a running program (its session ends, or it is killed): the
// program says so and ends with status 1, instead of waiting for ever on the lost connection.
TEST(ProgramProcess, ADisplayThatGoesAwayEndsTheProgram) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {{KV_CARD_PROGRAM, "Ostrelle - N-VALTE"},
               {KV_FORMDEMO_PROGRAM, "Korvane フォームデモ"}};
  const std::string testDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    OwnXServer server = OwnXServer::Start();
    ASSERT_FALSE(server.display.empty()) << "Xvfb gave no display number";
    std::vector<std::string> env = kQuiet;
    env.insert(env.end(), {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY=" + server.display});
    Process p = Process::Start(c.path, env);
    ASSERT_GT(p.pid, 0);
    setenv("DISPLAY", server.display.c_str(), 1);  // where the helpers look for its window
    EXPECT_TRUE(xuser::WaitForWindow(c.title, 15000));
    setenv("DISPLAY", testDisplay.c_str(), 1);
    server.Stop();
    const int status = p.Wait(5000);
    const std::string err = p.Stderr();
    ASSERT_NE(status, -1) << "still running 5 s after its display went away: " << err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << "status " << status << ": " << err;
    EXPECT_NE(err.find("the display has gone away"), std::string::npos) << err;
  }
}

}  // namespace
