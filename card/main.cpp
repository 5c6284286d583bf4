// korvane-card: the New Year greeting card. With --card FILE it plays a card file instead, and
// --export-card FILE writes the built-in card as one. With --record FILE it plays the whole show
// headless and records it to a video file: the notice is answered Yes, each scene is left after
// a pause a viewer would take once it has finished, and the card ends that pause after the last
// scene's picture has stood still.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/cardfile/player.h"
#include "card/exit.h"
#include "card/kestoCard.h"
#include "card/kestoUnit1.h"
#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/record/recorder.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"

namespace {

// The stage of the card on show, and the stage of its last scene: the built-in card's, or a
// card file's.
int ShownStage(TCustomForm* form, int& last) {
  if (auto* card = dynamic_cast<TForm1*>(form)) return last = 4, card->Stage();
  if (auto* card = dynamic_cast<kesto::cardfile::TCardForm*>(form))
    return last = card->Scenes(), card->Stage();
  return last = 0, -1;
}

// What the recording's viewer does, looked at every 100 ms of virtual time: Enter once a scene
// has stood finished for `pause`, and Escape once the last scene's picture has stood still as
// long. A Shift press always waiting 200 ms ahead keeps the headless user from leaving while
// the card waits for a key (Shift means nothing to it). A script in KORVANE_HEADLESS_SCRIPT
// takes the viewer's place.
void WatchAsViewer(double pause) {
  struct Viewer {
    std::uint32_t pauseMs;
    int stage = -1;
    int scene = 1;
    std::uint32_t since = 0;
    std::size_t picture = 0;
  };
  auto viewer = std::make_shared<Viewer>(Viewer{static_cast<std::uint32_t>(pause * 1000)});
  kvplatform::headless::KeyAt(GetTickCount() + 200, VK_SHIFT);
  kvplatform::ScheduleVirtual(std::chrono::milliseconds(100), [viewer]() -> kvplatform::Nanos {
    Viewer& v = *viewer;
    const std::uint32_t now = GetTickCount();
    kvplatform::headless::KeyAt(now + 200, VK_SHIFT);
    TCustomForm* form = Application->MainForm();
    int last = 0;
    const int stage = ShownStage(form, last);
    auto* window = stage >= 0 ? kvplatform::ui::NativeWindow::FromHandle(form->Handle()) : nullptr;
    if (!window) return std::chrono::milliseconds(100);
    std::size_t picture = 0;
    if (stage == last) {
      const auto fb = window->Pixels();
      picture = std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(fb.pixels),
                           static_cast<std::size_t>(fb.pitch) * fb.height));
    }
    if (stage != v.stage || picture != v.picture) {
      v.stage = stage;
      v.picture = picture;
      v.since = now;
      if (stage >= 1 && stage < last) v.scene = stage + 1;
      if (stage == last) v.scene = last;
      kvplatform::record::SetRecordingScene("scene " + std::to_string(v.scene));
    } else if (stage != 0 && now - v.since >= v.pauseMs) {
      kvplatform::headless::KeyAt(now, stage == last ? VK_ESCAPE : VK_RETURN);
      v.since = now;
    }
    return std::chrono::milliseconds(100);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string record, cardFile, exportFile;
  double pause = 3;
  std::int64_t fps = 30;
  kvtools::CommandLine cli("", "Plays the New Year greeting card.",
                           "Enter or Space goes to the next scene, Escape ends the card.");
  cli.Text("", "--card", "FILE", "play the card file FILE instead of the built-in card", cardFile)
      .Text("", "--export-card", "FILE",
            "write the built-in card as the card file FILE, its pictures and tunes beside it",
            exportFile)
      .Text(
          "", "--record", "FILE",
          "play the card headless and record it to FILE (.mp4, .mkv, .webm; .gif, .webp without sound)",
          record)
      .Seconds("", "--pause", "how long a recording stays on each finished scene (default 3)",
               pause)
      .Integer("", "--fps", "N", "frames a second of a recording (default 30)", 1, 120, fps);
  std::vector<std::string> operands;
  if (auto code = cli.Parse(argc, argv, operands, 0, 0)) return *code;
  // However the card ends, the recording is finished first, then the card shuts down.
  return kvtools::Guarded([&] {
    if (!exportFile.empty()) {
      try {
        kesto::cardfile::ExportBuiltInCard(exportFile);
      } catch (const Exception& e) {
        kvtools::Error(e.Message());
        return 1;
      }
      return 0;
    }
    std::optional<kesto::cardfile::Card> card;
    if (!cardFile.empty()) {
      try {
        card = kesto::cardfile::ReadCard(cardFile);
      } catch (const kesto::cardfile::CardError& e) {
        kvtools::Error(e.what());
        return 1;
      }
    }
    if (!record.empty()) {
      kvplatform::record::RecordOptions options;
      options.path = record;
      options.fps = static_cast<int>(fps);
      try {
        kvplatform::record::StartRecording(options);
      } catch (const kvplatform::record::RecordingFileError& e) {
        // The command line was right; what failed is the file: status 1.
        kvtools::Error(e.Message());
        return 1;
      } catch (const Exception& e) {
        // A format or a codec that cannot be written, as the demos' --record: status 2.
        return kvtools::CommandLine::Refuse(e.Message());
      }
    }
    if (kvplatform::record::Recording() && !std::getenv("KORVANE_HEADLESS_SCRIPT")) {
      if (!card) kvplatform::headless::AnswerNextBox(IDYES);
      WatchAsViewer(pause);
    }
    kesto::HookShutDown();
    return card ? kesto::cardfile::PlayCard(*card) : WinMain();
  });
}
