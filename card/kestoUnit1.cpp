/*
 * Builds the card's window in code and plays its show as a chain of idle handlers. The constructor
 * creates the controls and then wires the events; FormCreate prepares the tune player, paints
 * background and logo into Image1 and installs the first scene. From there FStage decides what
 * Enter or Space does: InstallScene puts the next scene into Application->OnIdle, replacing the
 * one before.
 */
#include "card/kestoUnit1.h"

#include "card/exit.h"
#include "card/pieces.h"
#include "platform/ui/winuser.h"

TForm1* Form1 = nullptr;

// Entry k belongs to tile Image(4 + k), so a change of order here needs the same change in
// ColorTiles.
const std::array<const char*, 10> kColorNames = {"Blue", "Graphite", "Green", "Marine", "Orange",
                                                 "Pink", "Purple",   "Red",   "Snow",   "Yellow"};

namespace {

// Pixel heights of the form's design (the framework stores them negative: character height).
void SetFont(TFont* font, const char* name, TFontCharset charset, int pixels, TColor colour,
             TFontStyles style = {}) {
  font->SetName(name);
  font->SetCharset(charset);
  font->SetHeight(-pixels);
  font->SetColor(colour);
  font->SetStyle(style);
}

void LoadPicture(TImage* image, const char* resource) {
  TBitmap picture;
  picture.LoadFromResourceName(resource);
  image->Picture()->Assign(&picture);
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  Name = "Form1";
  // FormCreate uses KorvaneMidi1, Image1 and Image2 without a null check, so they must exist
  // before its handler is set.
  CreateControls();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { FormKeyDown(s, k, sh); };
}

// The form's design, property by property, in the controls' creation order.
void TForm1::CreateControls() {
  BeginReading();
  SetCaption("Ostrelle - N-VALTE");
  // Width() and Height() pass the present size back, so only the position changes; the size
  // follows from the client size set below.
  SetBounds(197, 109, Width(), Height());
  SetPosition(poDefaultPosOnly);
  SetBorderStyle(bsSingle);
  SetBorderIcons(TBorderIcons() << biSystemMenu << biMinimize);
  SetColor(clBlack);
  SetFont(Font(), "ＭＳ Ｐゴシック", SHIFTJIS_CHARSET, 12, clWindowText);

  MainMenu1 = NewComponent<TMainMenu>(this);
  MainMenu1->Name = "MainMenu1";
  File1 = NewComponent<TMenuItem>(this);
  File1->Name = "File1";
  File1->SetCaption("File");
  Exit1 = NewComponent<TMenuItem>(this);
  Exit1->Name = "Exit1";
  Exit1->SetCaption("Exit");
  // 27 is the virtual key code of Escape, so Escape ends the card through this item and not
  // through FormKeyDown.
  Exit1->SetShortCut(27);
  Exit1->OnClick = [this](TObject* s) { Exit1Click(s); };
  File1->Add(Exit1);
  MainMenu1->Items()->Add(File1);
  SetMenu(MainMenu1);
  SetClientWidth(480);
  // Comes after SetMenu so that the menu bar does not take its height from these 343 pixels.
  SetClientHeight(343);

  Image2 = kesto::Place<TImage>(this, "Image2", 0, 0, 432, 160);
  Image2->SetAutoSize(true);
  LoadPicture(Image2, "LOGO");

  Image1 = kesto::Place<TImage>(this, "Image1", 0, 0, 221, 161);

  Label2 = kesto::Place<TLabel>(this, "Label2", 296, 312, 178, 24);
  Label2->SetAutoSize(true);
  Label2->SetTransparent(true);
  Label2->SetParentFont(false);
  SetFont(Label2->Font(), "Bookman Old Style", ANSI_CHARSET, 20, 8388863, TFontStyles() << fsBold);
  Label2->SetCaption("Press ENTER key");

  Label1 = kesto::Place<TLabel>(this, "Label1", 24, 16, 437, 289);
  Label1->SetAutoSize(false);
  Label1->SetWordWrap(true);
  Label1->SetTransparent(true);
  Label1->SetParentFont(false);
  SetFont(Label1->Font(), "Times New Roman", ANSI_CHARSET, 17, clYellow);

  for (TTateLabel** tate : {&TateLabel1, &TateLabel2}) {
    // The loop runs over the addresses of the two members; left edges 4 and 32 at width 27 leave
    // one pixel between.
    const bool first = tate == &TateLabel1;
    TTateLabel* t = kesto::Place<TTateLabel>(this, first ? "TateLabel1" : "TateLabel2",
                                             first ? 4 : 32, 4, 27, 96);
    t->SetTategaki(true);
    t->SetCaption("縦ラベル");
    t->SetParentColor(false);
    t->SetColor(clBlack);
    t->SetTransparent(true);
    t->SetParentFont(false);
    SetFont(t->Font(), "@ＭＳ Ｐ明朝", SHIFTJIS_CHARSET, 27, 8388863, TFontStyles() << fsBold);
    *tate = t;
  }

  Image3 = kesto::Place<TImage>(this, "Image3", 4, 240, 45, 100);
  Image3->SetAutoSize(true);
  LoadPicture(Image3, "MARK");
  Image3->Picture()->Bitmap()->SetTransparentMode(tmFixed);
  Image3->Picture()->Bitmap()->SetTransparentColor(RGB(117, 222, 173));
  Image3->SetTransparent(true);

  // One line of its 31-pixel face high: the line reaches below the Japanese em for the Latin
  // descenders, as in the names of the lucky colours.
  Label3 = kesto::Place<TLabel>(this, "Label3", 76, 308, 185, 34);
  Label3->SetAutoSize(false);
  Label3->SetCaption("2002 N-VALTE");
  Label3->SetParentColor(false);
  Label3->SetColor(clBlack);
  Label3->SetTransparent(true);
  Label3->SetParentFont(false);
  SetFont(Label3->Font(), "ＭＳ Ｐゴシック", SHIFTJIS_CHARSET, 31, 16711808,
          TFontStyles() << fsItalic);

  TImage** tiles[10] = {&Image4, &Image5,  &Image6,  &Image7,  &Image8,
                        &Image9, &Image10, &Image11, &Image12, &Image13};
  for (int k = 0; k < 10; ++k) {
    // k = 0 gives Image4 at (228, 0) and k = 9 gives Image13 at (264, 36).
    const std::string name = "Image" + std::to_string(4 + k);
    *tiles[k] = kesto::Place<TImage>(this, name.c_str(), 228 + 4 * k, 4 * k, 25, 29);
  }

  KorvaneMidi1 = NewComponent<KorvaneMidiSystem::TKorvaneMidi>(this);
  KorvaneMidi1->Name = "KorvaneMidi1";
  EndReading();
}

std::array<TImage*, 10> TForm1::ColorTiles() const {
  return {Image4, Image5, Image6, Image7, Image8, Image9, Image10, Image11, Image12, Image13};
}

void TForm1::FormCreate(TObject*) {
  KorvaneMidi1->Init();
  // Image1 must have its full size first: the fill and the centring both read it.
  Image1->SetWidth(ClientWidth());
  Image1->SetHeight(ClientHeight());
  TCanvas* canvas = Image1->Canvas();
  // 11394677 is 0xADDE75 in blue, green, red order, the same colour as the RGB(117, 222, 173) made
  // transparent in Image3.
  canvas->Brush()->SetColor(11394677);
  canvas->FillRect(TRect(0, 0, Image1->Width(), Image1->Height()));
  const int w1 = Image1->Width(), h1 = Image1->Height();
  const int w2 = Image2->Width(), h2 = Image2->Height();
  // Centres the logo, then lifts it 15 pixels. With a 480 by 343 client area and a 432 by 160 logo
  // the target is (24, 76) to (456, 236), so nothing is stretched.
  canvas->CopyRect(TRect((w1 - w2) / 2, (h1 - h2) / 2 - 15, (w1 + w2) / 2, (h1 + h2) / 2 - 15),
                   Image2->Canvas(), TRect(0, 0, w2, h2));
  InstallScene(&TForm1::LogoScene);
  FStage = 0;
}

void TForm1::FormActivate(TObject*) { Refresh(); }

void TForm1::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != VK_RETURN && Key != VK_SPACE) return;
  // Stages 0 and 4 ignore the key, so a press during a running scene does not install another.
  switch (FStage) {
    case 1: InstallScene(&TForm1::StatementScene); break;
    case 2: InstallScene(&TForm1::GreetingScene); break;
    case 3: InstallScene(&TForm1::LuckyColorScene); break;
    default: break;
  }
}

void TForm1::Exit1Click(TObject*) { kesto::EndProgram(0); }

void TForm1::InstallScene(void (TForm1::*scene)(TObject*, bool&)) {
  // The lambda keeps this form's address, so it must not run after the form is destroyed.
  Application->OnIdle = [this, scene](TObject* sender, bool& done) {
    (this->*scene)(sender, done);
  };
}

void TForm1::CopyIntoPicture(TControl* control) { kesto::CopyIntoPicture(Image1, control); }
