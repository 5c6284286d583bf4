// The worker that starts the title jingle, so the main thread can fade the logo in meanwhile.
// The main thread destroys it (which waits for it) before it touches the sequencer again.
#pragma once

#include "platform/core/sync.h"

class TTitleSoundThread : public TThread {
 protected:
  // Loads and starts "qv_tune" once, without looping, on Form1's sequencer.
  void Execute() override;
};

// The one running instance, if any.
extern TThreadPtr<TTitleSoundThread> TitleSoundThread;
