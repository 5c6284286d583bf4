// The card's main window, TForm1: the pictures, labels, vertical labels and tune player of the
// greeting, the File > Exit menu, and the chain of idle handlers that plays the four scenes.
// Each scene runs its whole script inside one idle call (pausing with WaitMs) and leaves a
// stage number; Enter or Space at stages 1 to 3 installs the next scene.
#pragma once

#include <array>
#include <string>

#include "controls/TateLabel/TateLabel.h"
#include "korvane/midi/kvmidi.h"
#include "platform/graphics/color.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/forms/menu.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);

  // Controls in creation order (later ones paint above earlier ones).
  TImage* Image2;  // the maker's logo, only ever copied
  TImage* Image1;  // the main picture every scene paints on
  TLabel* Label2;  // "Press ENTER key"
  TLabel* Label1;  // the scenes' text label
  TTateLabel* TateLabel1;
  TTateLabel* TateLabel2;
  TImage* Image3;  // the exclamation mark
  TLabel* Label3;  // the signature, later the lucky colour
  TImage* Image4;  // Image4 … Image13: the ten colour tiles of the last scene
  TImage* Image5;
  TImage* Image6;
  TImage* Image7;
  TImage* Image8;
  TImage* Image9;
  TImage* Image10;
  TImage* Image11;
  TImage* Image12;
  TImage* Image13;
  KorvaneMidiSystem::TKorvaneMidi* KorvaneMidi1;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* Exit1;

  // Event handlers.
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void Exit1Click(TObject* Sender);

  // The scenes, as idle handlers.
  void LogoScene(TObject* Sender, bool& Done);
  void StatementScene(TObject* Sender, bool& Done);
  void GreetingScene(TObject* Sender, bool& Done);
  void LuckyColorScene(TObject* Sender, bool& Done);

  // Shows a caption with Label1, stamps it into the picture, holds it, then fades to black.
  void ShowCaption(const std::string& text, TColor colour, int hold, int top, int left, int size);

  // 0: a scene runs (or none has yet); 1 to 3: that scene has ended; 4: the last has started.
  int Stage() const { return FStage; }
  std::array<TImage*, 10> ColorTiles() const;

 private:
  void CreateControls();
  void InstallScene(void (TForm1::*scene)(TObject*, bool&));
  // Copies what a control shows into Image1's picture at the control's place.
  void CopyIntoPicture(TControl* control);

  int FStage = 0;
};

extern TForm1* Form1;

// The colour names of the last scene's tiles, in tile order (also the bitmap resource names,
// which compare without regard to case).
extern const std::array<const char*, 10> kColorNames;
