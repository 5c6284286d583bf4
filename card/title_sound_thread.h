// The worker that starts a tune, so the main thread can animate meanwhile: the built-in card's
// title jingle, and a card file's tune marked to start on a worker. The main thread destroys it
// (which waits for it) before it touches the sequencer again.
#pragma once

#include <string>
#include <utility>

#include "korvane/midi/kvmidi.h"
#include "platform/core/sync.h"

class TTitleSoundThread : public TThread {
 public:
  TTitleSoundThread(KorvaneMidiSystem::TKorvaneMidi* midi, std::string name, bool loop)
      : FMidi(midi), FName(std::move(name)), FLoop(loop) {}

 protected:
  // Loads and starts the tune once on the sequencer.
  void Execute() override;

 private:
  KorvaneMidiSystem::TKorvaneMidi* FMidi;
  std::string FName;
  bool FLoop;
};

// The one running instance, if any.
extern ThreadPtr<TTitleSoundThread> TitleSoundThread;
