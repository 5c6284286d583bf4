#include <cstdio>
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
int main() {
  KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
  midi.Init();
  midi.Play("TUNE", false);  // the embedded resource TUNE (a file of that name otherwise)
  while (midi.Playing()) Sleep(50);
  std::puts("played TUNE");
}
