// Every SMF of the public suite loads, or is refused with a loader message; none crashes, and
// each one that loads is played for a while.
#include <algorithm>
#include <filesystem>

#include "korvane/base/kvmessages.h"
#include "midi_test_support.h"
#include "tests/corpus.h"

namespace midi_test {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneSystem::EKvMidi;

// Gives an empty list when the suite isn't there, which the test turns into a skip. The files are
// sorted because a directory is read in no fixed order.
std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  const auto dir = kvtest::CorpusSuite("midi");
  if (!dir) return files;
  for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
    const auto ext = entry.path().extension();
    if (ext == ".mid" || ext == ".syx") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(MidiFixture, CorpusLoadsOrIsRefusedWithItsMessage) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << kvtest::NoSuite("midi");
  const std::vector<const char*> loaderTexts{Msg::BadFileHeader, Msg::NotFormat0Or1,
                                             Msg::BadTrackHeader, Msg::BadFileData};
  int loaded = 0;
  for (const auto& path : files) {
    const std::string name = path.string();
    SCOPED_TRACE(path.filename().string());
    try {
      midi.Load(name);
    } catch (const EKvMidi& e) {
      const bool known = std::any_of(loaderTexts.begin(), loaderTexts.end(), [&](const char* t) {
        // The loader's message ends with the file name, so the full text is compared and not just
        // its beginning.
        return e.Message() == std::string(EKvMidi::Prefix) + t + name;
      });
      EXPECT_TRUE(known) << e.Message();
      if (name.find("type-2") != std::string::npos) {
        EXPECT_EQ(e.Message(), std::string(EKvMidi::Prefix) + Msg::NotFormat0Or1 + name);
      }
      // The next file goes into the same component, so a refused one must leave it fit to load
      // again.
      continue;
    }
    ++loaded;
    EXPECT_EQ(name.find("type-2"), std::string::npos) << "format 2 must be refused";
    Start(false);
    Advance(3000);
    // Looks after songs longer than the 3000 ms played, so the next Load starts from a stopped
    // component.
    midi.Stop();
  }
  // Without this a loader that refused everything would pass. With 9 files, at least 5 must load.
  EXPECT_GT(loaded, static_cast<int>(files.size()) / 2);
}

}  // namespace
}  // namespace midi_test
