// Which SoundFont the soft synth loads.
#include <cstdlib>
#include <filesystem>

#include "platform/midi/midiout.h"

namespace kvplatform {

std::string DefaultSoundFontPath() {
  if (const char* chosen = std::getenv("KORVANE_SOUNDFONT"); chosen && *chosen) return chosen;
  std::error_code ec;
  // The distribution's alternative for "the" GM SoundFont, when one is installed.
  const std::filesystem::path systemDefault = "/usr/share/sounds/sf2/default-GM.sf2";
  if (std::filesystem::exists(systemDefault, ec)) return systemDefault.string();
  // Found by the build from the GM SoundFont package the set-up script installs.
  const std::filesystem::path packaged = KV_PACKAGED_GM_SOUNDFONT;
  if (std::filesystem::exists(packaged, ec)) return packaged.string();
  return {};
}

}  // namespace kvplatform
