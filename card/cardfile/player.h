// The card player: a window that plays a Card read from a card file, with the pieces the
// built-in card is made of (the picture and its effects, labels and vertical labels stamped
// into it, sprites, the ball draw, the sequencer with a tune worker, the sound player). Like the
// built-in card, each scene runs whole inside one idle call and pauses with WaitMs; Enter or
// Space goes on from a scene that ends on a key, Escape (File > Exit) ends the card at once.
//
// Main thread only; the tune worker touches only the sequencer, and the main thread destroys it
// before it uses the sequencer again.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "card/cardfile/cardfile.h"
#include "korvane/midi/kvmidi.h"
#include "korvane/sound/kvsound.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"

namespace kesto::cardfile {

class TCardForm : public TForm {
 public:
  explicit TCardForm(TComponent* AOwner);

  // Builds the window's controls for `card` and installs its first scene. Once only.
  void Play(const Card& card);

  // 0 while a scene runs; k (1 to n − 1) once scene k has ended and waits for a key; n (the
  // number of scenes) once the last scene has played its steps.
  int Stage() const { return FStage; }
  TImage* Picture() const { return FPicture; }
  int Scenes() const { return static_cast<int>(FCard.scenes.size()); }

 private:
  void RunScene(int index);
  void Next(int index);
  void RunStep(const Step& step);
  void ApplyLabel(TCustomLabel* label, const LabelProps& props);
  std::string Text(const std::string& text) const;  // with "{draw}" replaced
  TControl* Object(const std::string& name) const;
  void FormKeyDown(WORD& Key);

  Card FCard;
  TImage* FPicture = nullptr;
  std::map<std::string, TCustomLabel*> FLabels;
  std::map<std::string, TImage*> FSprites;
  std::vector<std::vector<TImage*>> FBalls;
  KorvaneMidiSystem::TKorvaneMidi* FMidi = nullptr;
  KorvaneSoundSystem::TKorvaneSound* FSound = nullptr;
  std::string FWave;   // the WAVE tune playing, if any
  std::string FDrawn;  // the name of the ball the last draw left
  int FStage = 0;
  int FScene = -1;
  bool FLastWaits = false;  // the last scene has ended on a key: Enter ends the card
  bool FKeyWaits = false;   // a scene that ends on time or key is in its time
  bool FKeyed = false;
};

// Plays `card` in its window until the viewer leaves: the card's counterpart of WinMain.
// Returns 0; the process may also end inside (see card/exit.h).
int PlayCard(const Card& card);

// Writes the built-in card as a card file at `path`, with its pictures and tunes beside it.
// Raises Exception when a file cannot be written.
void ExportBuiltInCard(const std::string& path);

}  // namespace kesto::cardfile
