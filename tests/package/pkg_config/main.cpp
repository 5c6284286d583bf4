// Plays the tune embedded as the resource TUNE, or the Standard MIDI File named on the command
// line, to its end; says why and fails when it cannot.
#include <cstdio>
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
int main(int argc, char** argv) {
  const char* tune = argc > 1 ? argv[1] : "TUNE";  // a resource of that name, else a file
  try {
    KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
    midi.Init();
    midi.Play(tune, false);
    while (midi.Playing()) Sleep(50);
  } catch (const Exception& e) {
    std::fprintf(stderr, "tune_player: cannot play %s:\n%s\n", tune, e.Message().c_str());
    return 1;
  }
  std::printf("played %s\n", tune);
}
