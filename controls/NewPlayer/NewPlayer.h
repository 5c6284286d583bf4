// TNewPlayer: the framework's media player, 21 pixels high, with a one-call way to play a file:
// Play(name) opens the file when it is new and plays it; asked again for the same name (an exact
// comparison), it plays the open device again without reopening. It plays Standard MIDI Files
// through the library's sequencer and WAVE files through its sound player.
#pragma once

#include <string>

#include "platform/ui/forms/media_player.h"

class TNewPlayer : public TMediaPlayer {
 public:
  explicit TNewPlayer(TComponent* AOwner);
  ~TNewPlayer() override;

  // False, changing nothing, when no file of that name exists; true once a new file plays.
  // Errors of the base operations come as the base control's exceptions.
  bool Play(std::string name);
  using TMediaPlayer::Play;

 private:
  std::string FLastFile;
};

namespace NewPlayer {
// Puts TNewPlayer on the palette page "Samples".
void Register();
}  // namespace NewPlayer
