// A small form-framework program: a real window with a File, Exit menu (Escape), pictures,
// labels and two vertical labels in the greeting card's colours.
//   formdemo                      runs until Escape, File > Exit or closing the window
//   formdemo --screenshot F.png   saves what the window shows once it is painted, and ends
#include <string>
#include <vector>

#include "controls/TateLabel/TateLabel.h"
#include "platform/core/exception.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/winuser.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/common/window.h"

namespace {

// Builds one fixed-size form entirely in code and hands it to the shared window runner. main reads
// the options, starts the Application and has CreateForm construct TDemoForm, whose constructor
// does the whole layout: the menu, two pictures and five labels. The Paint helpers draw each
// picture once into its own canvas, so the form has no paint handler. Image1 fills the client area
// and is created first, because the transparent controls added after it are to show it behind
// them.
constexpr TColor kRose = 8388863;  // RGB(255, 0, 128)

class TDemoForm : public TForm {
 public:
  explicit TDemoForm(TComponent* owner) : TForm(owner) {
    SetCaption("Korvane フォームデモ");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons() << biSystemMenu << biMinimize);
    SetPosition(poDefaultPosOnly);
    SetColor(clBlack);
    SetShowHint(true);  // the vertical labels' tooltips
    Font()->SetName("ＭＳ Ｐゴシック");
    Font()->SetCharset(SHIFTJIS_CHARSET);
    // A negative height measures the characters themselves, not the line cell: at 96 dpi, 12
    // pixels are 12 * 72 / 96 = 9 points.
    Font()->SetHeight(-12);

    MainMenu1 = NewComponent<TMainMenu>(this);
    File1 = NewComponent<TMenuItem>(this);
    File1->SetCaption("&File");
    Exit1 = NewComponent<TMenuItem>(this);
    Exit1->SetCaption("E&xit");
    // A bare key code without modifiers, so plain Escape runs the same OnClick as choosing the
    // item.
    Exit1->SetShortCut(VK_ESCAPE);
    Exit1->OnClick = [](TObject*) { Application->Terminate(); };
    File1->Add(Exit1);
    MainMenu1->Items()->Add(File1);
    SetMenu(MainMenu1);
    // Set after the border style and the menu, which both take room from the window. The size must
    // agree with Image1's bounds and with the 480 and 343 in PaintBackdrop, or part of the form
    // stays bare black.
    SetClientWidth(480);
    SetClientHeight(343);

    Image1 = NewComponent<TImage>(this);
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 480, 343);
    PaintBackdrop();

    Image3 = NewComponent<TImage>(this);
    Image3->SetParent(this);
    Image3->SetBounds(24, 40, 45, 100);
    PaintMark();
    Image3->SetTransparent(true);

    TateLabel1 = MakeTate(370, 10, "どうぞ今年も");
    TateLabel2 = MakeTate(330, 50, "よろしくお願いします！");

    Label3 = NewComponent<TLabel>(this);
    Label3->SetParent(this);
    Label3->SetTransparent(true);
    Label3->Font()->SetName("ＭＳ Ｐゴシック");
    Label3->Font()->SetCharset(SHIFTJIS_CHARSET);
    Label3->Font()->SetHeight(-31);
    Label3->Font()->SetStyle(fsItalic);
    Label3->Font()->SetColor(16711808);  // RGB(128, 0, 255)
    // AutoSize is left on here and for Label2, so 10 by 10 is only a starting size; the caption
    // decides the real one.
    Label3->SetBounds(30, 250, 10, 10);
    Label3->SetCaption("2002 N-VALTE");

    Label2 = NewComponent<TLabel>(this);
    Label2->SetParent(this);
    Label2->SetTransparent(true);
    Label2->Font()->SetName("Bookman Old Style");
    Label2->Font()->SetHeight(-20);
    Label2->Font()->SetStyle(fsBold);
    Label2->Font()->SetColor(clAqua);
    Label2->SetBounds(30, 312, 10, 10);
    Label2->SetCaption("Press ENTER key");

    Label1 = NewComponent<TLabel>(this);
    Label1->SetParent(this);
    Label1->SetTransparent(true);
    // Wrapping needs a fixed width: with AutoSize off the box keeps its 220 by 120 pixels whatever
    // the caption's length.
    Label1->SetAutoSize(false);
    Label1->SetWordWrap(true);
    Label1->SetBounds(90, 60, 220, 120);
    Label1->Font()->SetName("ＭＳ Ｐ明朝");
    Label1->Font()->SetCharset(SHIFTJIS_CHARSET);
    Label1->Font()->SetHeight(-17);
    Label1->Font()->SetColor(clYellow);
    Label1->SetCaption(
        "あけましておめでとうございます。Happy New Year — labels wrap within their box.");
  }

  // Every component is created with the form as its owner, which frees it; these pointers must not
  // be deleted.
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* Exit1;
  TImage* Image1;
  TImage* Image3;
  TTateLabel* TateLabel1;
  TTateLabel* TateLabel2;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;

 private:
  TTateLabel* MakeTate(int left, int top, const char* caption) {
    TTateLabel* label = NewComponent<TTateLabel>(this);
    label->SetParent(this);
    label->SetTransparent(true);
    label->SetColor(clBlack);
    // The leading @ selects the vertical variant of the font on Windows, whose glyphs are turned
    // for text running downwards.
    label->Font()->SetName("@ＭＳ Ｐ明朝");
    label->Font()->SetCharset(SHIFTJIS_CHARSET);
    label->Font()->SetHeight(-27);
    label->Font()->SetStyle(fsBold);
    label->Font()->SetColor(kRose);
    label->SetTategaki(true);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(caption);
    label->SetHint(std::string("縦書きのラベル: ") + caption);
    return label;
  }

  // A dimmed evening landscape: sky, hills and a sun, about a third of full brightness.
  void PaintBackdrop() {
    TCanvas* c = Image1->Canvas();
    for (int y = 0; y < 343; ++y) {
      // Integer division makes bands a few rows high. The colour runs from (20, 24, 70) at y = 0
      // to (62, 58, 22) at y = 342, so no component leaves the range of a byte.
      c->Pen()->SetColor(RGB(static_cast<std::uint8_t>(20 + y / 8),
                             static_cast<std::uint8_t>(24 + y / 10),
                             static_cast<std::uint8_t>(70 - y / 7)));
      c->MoveTo(0, y);
      c->LineTo(480, y);
    }
    c->Brush()->SetColor(RGB(85, 60, 20));
    c->Pen()->SetColor(RGB(85, 60, 20));
    c->Rectangle(120, 190, 200, 270);
    c->Brush()->SetColor(RGB(30, 60, 35));
    c->Pen()->SetColor(RGB(30, 60, 35));
    // Drawn last so that it covers the lower edge of the square above, which reaches down to 270
    // while this one starts at 260.
    c->Rectangle(0, 260, 480, 343);
  }

  // Two bars, 60 and 15 pixels high with a gap of 10, centred on a flat ground: 15 pixels are left
  // free on either side of the 45.
  void PaintMark() {
    TCanvas* c = Image3->Canvas();
    c->Brush()->SetColor(RGB(117, 222, 173));
    c->FillRect({0, 0, 45, 100});
    c->Brush()->SetColor(RGB(0, 136, 136));
    c->Pen()->SetColor(RGB(0, 136, 136));
    c->Rectangle(15, 8, 30, 68);
    c->Rectangle(15, 78, 30, 93);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Half a second of frames: long enough for a real display to map and paint the window.
  kvtools::WindowOptions window(30);
  kvtools::CommandLine cli("",
                           "A window of the form framework: pictures, labels and vertical labels.");
  kvtools::AddWindowOptions(cli, window, false);
  std::vector<std::string> operands;
  // A value means the program is to end now with that status; an empty result means go on.
  if (const std::optional<int> exit = cli.Parse(argc, argv, operands, 0, 0)) return *exit;
  return kvtools::Guarded([&]() -> int {
    // Framework exceptions are caught inside Guarded so that the Application can show them;
    // anything else passes on to Guarded.
    try {
      Application->Initialize();
      // Comes before CreateForm, since the form's constructor already makes two of these labels.
      TateLabel::Register();
      TDemoForm* form = nullptr;
      Application->CreateForm(form);
      return kvtools::RunWindow(*form, window);
    } catch (const Exception& e) {
      Application->ShowException(e);
      return 1;
    }
  });
}
