// The integer edit and the media player on a real window: a TNumberEdit for a month (1 to 12)
// whose value a label echoes, and a TNewPlayer with one button for each file named on the
// command line (Standard MIDI Files and WAVE files, told apart by their content).
//   controlsdemo [FILE...]                 runs until Escape, File > Exit or closing the window
//   controlsdemo --screenshot F.png [FILE...]   saves the window once it is painted, and ends
#include <filesystem>
#include <string>
#include <vector>

#include "controls/NewPlayer/NewPlayer.h"
#include "controls/NumberEdit/NumberEdit.h"
#include "platform/core/exception.h"
#include "platform/core/sysutils.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/forms/menu.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/common/window.h"

namespace {

class TDemoForm : public TForm {
 public:
  TDemoForm(TComponent* owner) : TForm(owner) {
    SetCaption("Korvane コントロールデモ");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons() << biSystemMenu << biMinimize);
    SetPosition(poDefaultPosOnly);
    SetColor(clBtnFace);
    SetShowHint(true);
    Font()->SetName("ＭＳ Ｐゴシック");
    Font()->SetHeight(-12);
    auto* menu = NewComponent<TMainMenu>(this);
    auto* file = NewComponent<TMenuItem>(this);
    file->SetCaption("&File");
    auto* exit = NewComponent<TMenuItem>(this);
    exit->SetCaption("E&xit");
    exit->SetShortCut(VK_ESCAPE);
    exit->OnClick = [](TObject*) { Application->Terminate(); };
    file->Add(exit);
    menu->Items()->Add(file);
    SetMenu(menu);
    SetClientWidth(360);
    SetClientHeight(170);

    MakeLabel(16, 18, "月 (1〜12):");
    Month = NewComponent<TNumberEdit>(this);
    Month->SetParent(this);
    Month->SetBounds(110, 14, 60, 21);
    Month->SetMinValue(1);
    Month->SetMaxValue(12);
    Month->SetValue(1);
    Month->SetHint("月を 1 から 12 で入力します");
    Echo = MakeLabel(186, 18, "");
    Month->OnChange = [this](TObject*) { ShowValue(); };
    ShowValue();

    Player = NewComponent<TNewPlayer>(this);
    Player->SetParent(this);
    Player->SetLeft(16);  // its own width fits its nine buttons
    Player->SetTop(56);
    Status = MakeLabel(16, 140, "");
  }

  // One button a file: pressing it plays that file on the player.
  void AddFiles(const std::vector<std::string>& files) {
    // The labels go down the window in steps of 18, so the second file's label stands at 106.
    int top = 88;
    for (const std::string& file : files) {
      auto* label = MakeLabel(16, top, "▶ " + std::filesystem::path(file).filename().string());
      // The handler holds its own copy of the full path, so it does not depend on the caller's
      // vector. The label shows only the file name.
      label->OnClick = [this, file](TObject*) { PlayFile(file); };
      top += 18;
    }
    // The first file plays without a click.
    if (!files.empty()) PlayFile(files.front());
  }

  TNumberEdit* Month;
  TLabel* Echo;
  TNewPlayer* Player;
  TLabel* Status;

 private:
  TLabel* MakeLabel(int left, int top, const std::string& text) {
    auto* label = NewComponent<TLabel>(this);
    label->SetParent(this);
    label->SetTransparent(true);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(text);
    return label;
  }
  // Reads the number without GetValue, which writes the minimum into a text that does not
  // convert: run from the edit's own change, that would put "1" under the caret of a user who
  // has just cleared the field to type another month.
  void ShowValue() {
    try {
      Echo->SetCaption("値: " + IntToStr(StrToInt(Month->Text())));
    } catch (const EConvertError&) {
      Echo->SetCaption("値: —");
    }
  }
  void PlayFile(const std::string& file) {
    try {
      if (!Player->Play(file)) Status->SetCaption("見つかりません: " + file);
      else Status->SetCaption(Player->DeviceType() + ": " + file);
    } catch (const Exception& e) {
      Status->SetCaption(e.Message());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Half a second of frames: long enough for a real display to map and paint the window.
  kvtools::WindowOptions window(30);
  kvtools::CommandLine cli("[FILE...]",
                           "An integer edit (1 to 12, echoed in a label) and a media player that "
                           "plays the MIDI and WAVE files named.");
  kvtools::AddWindowOptions(cli, window, false);
  std::vector<std::string> files;
  if (const std::optional<int> exit = cli.Parse(argc, argv, files, 0)) return *exit;
  return kvtools::Guarded([&]() -> int {
    try {
      Application->Initialize();
      NumberEdit::Register();
      NewPlayer::Register();
      TDemoForm* form = nullptr;
      Application->CreateForm(form);
      form->AddFiles(files);
      return kvtools::RunWindow(*form, window);
    } catch (const Exception& e) {
      Application->ShowException(e);
      return 1;
    }
  });
}
