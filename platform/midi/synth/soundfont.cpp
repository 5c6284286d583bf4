// Which SoundFont the soft synth loads, found when the synth opens: the program's choice, then
// KORVANE_SOUNDFONT, then the system's GM SoundFonts where distributions install them.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/core/immortal.h"
#include "platform/core/streams.h"
#include "platform/midi/midiout.h"

namespace kvplatform {
namespace {

// In the order they are tried: the distribution's alternative for "the" GM SoundFont, then the
// GM SoundFonts of Debian's packages (timgm6mb-soundfont, fluid-soundfont-gm), then the places
// other distributions use.
constexpr std::array kSystemSoundFonts = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2",
    "/usr/share/soundfonts/FluidR3_GM.sf2", "/usr/share/soundfonts/FluidR3_GM2-2.sf2",
};

struct Choice {
  std::mutex mutex;
  std::string path;  // SetSoundFont's; empty: KORVANE_SOUNDFONT or the system's
};
Choice& TheChoice() {
  static Immortal<Choice> choice;
  return choice.get();
}

std::string Chosen() {
  std::lock_guard lock(TheChoice().mutex);
  return TheChoice().path;
}

// Empty when `path` is a SoundFont file that can be read, else why not.
std::string Unreadable(const std::string& path) {
  if (std::string why = FileProblem(path); !why.empty()) return why;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  char head[12] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "sfbk", 4) != 0)
    return "not a SoundFont (SF2) file";
  return {};
}

}  // namespace

void SetSoundFont(const std::string& path) {
  std::lock_guard lock(TheChoice().mutex);
  TheChoice().path = path;
}

std::string DefaultSoundFontPath() {
  if (std::string chosen = Chosen(); !chosen.empty()) return chosen;
  if (const char* env = std::getenv("KORVANE_SOUNDFONT"); env && *env) return env;
  for (const char* candidate : kSystemSoundFonts)
    if (access(candidate, R_OK) == 0) return candidate;
  return {};
}

std::string SoundFontProblem() {
  if (std::string chosen = Chosen(); !chosen.empty()) {
    const std::string why = Unreadable(chosen);
    return why.empty() ? why : "SoundFont " + chosen + ": " + why;
  }
  if (const char* env = std::getenv("KORVANE_SOUNDFONT"); env && *env) {
    const std::string why = Unreadable(env);
    return why.empty() ? why : "KORVANE_SOUNDFONT=" + std::string(env) + ": " + why;
  }
  for (const char* candidate : kSystemSoundFonts)
    if (access(candidate, R_OK) == 0) {
      const std::string why = Unreadable(candidate);
      return why.empty() ? why : "SoundFont " + std::string(candidate) + ": " + why;
    }
  return "no GM SoundFont found (install timgm6mb-soundfont or fluid-soundfont-gm, or set "
         "KORVANE_SOUNDFONT)";
}

}  // namespace kvplatform
