// Plays the Standard MIDI File named on the command line to its end.
#include <cstdio>
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
  midi.Init();
  midi.Play(argv[1], false);
  while (midi.Playing()) Sleep(50);
  std::printf("played %s\n", argv[1]);
}
