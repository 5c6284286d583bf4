// The four scenes of the card, each run whole inside one idle call.
#include <vector>

#include "card/effects.h"
#include "card/exit.h"
#include "card/kestoUnit1.h"
#include "card/pieces.h"
#include "card/statements.h"
#include "card/title_sound_thread.h"
#include "card/waitms.h"
#include "platform/core/streams.h"
#include "platform/graphics/jpeg.h"

namespace {

// Every scene begins by leaving the idle chain, so it runs exactly once.
void Detach(bool& Done) {
  // Cleared before the scene does any work, so the message pumping inside WaitMs cannot enter the
  // same scene again through this handler.
  Application->OnIdle = nullptr;
  Done = false;
}

}  // namespace

void TForm1::ShowCaption(const std::string& text, TColor colour, int hold, int top, int left,
                         int size) {
  kesto::ShowCaption(Image1, Label1, text, colour, hold, top, left, size);
}

void TForm1::LogoScene(TObject*, bool& Done) {
  Detach(Done);
  // Checked before the tune's worker starts and anything is animated.
  if (!Application->ShowMainForm) kesto::EndProgram(0);
  TitleSoundThread = StartThread<TTitleSoundThread>(KorvaneMidi1, "qv_tune", false);
  FadeInFromBlack(Image1, 100, 10);
  Image3->SetTop(-10);
  Image3->SetLeft(25);
  Image3->SetVisible(true);
  kesto::Glide(Image3, 0, 0, 8, 2, 10, 100);
  WaitMs(300);
  // Image3 is copied while it still stands at its final place, then hidden, so the mark stays in
  // the picture and fades out with it.
  CopyIntoPicture(Image3);
  Image3->SetVisible(false);
  FadeOutToBlack(Image1, 160, 10);
  // Destroying the thread waits for its Play call to return, so the worker and the main thread do
  // not use the sequencer at once. It must stay ahead of the next Play.
  TitleSoundThread.reset();
  KorvaneMidi1->Play("moravell", true);
  Label1->SetCaption(kesto::EnglishStatement());
  Label1->SetVisible(true);
  Label2->SetVisible(true);
  WaitMs(1);
  CopyIntoPicture(Label1);
  Label1->SetVisible(false);
  // Set last, once the text and Label2 are in place. The next two scenes put FStage back to 0
  // while they animate and give it their own number when they finish.
  FStage = 1;
}

void TForm1::StatementScene(TObject*, bool& Done) {
  Detach(Done);
  FStage = 0;
  Label2->SetVisible(false);
  FadeOutToBlack(Image1, 120, 10);
  WaitMs(100);
  // Charset and face are chosen before the Japanese caption is set. GreetingScene changes only
  // size, colour and style, so its Japanese captions depend on this choice.
  Label1->Font()->SetCharset(SHIFTJIS_CHARSET);
  Label1->Font()->SetName("ＭＳ Ｐ明朝");
  Label1->SetCaption(kesto::JapaneseStatement());
  Label1->SetVisible(true);
  Label2->SetVisible(true);
  FStage = 2;
}

void TForm1::GreetingScene(TObject*, bool& Done) {
  Detach(Done);
  FStage = 0;
  Label2->SetVisible(false);
  // StatementScene leaves its text as a live label, unlike LogoScene; it has to go into the
  // picture here for the fade to take it along.
  CopyIntoPicture(Label1);
  Label1->SetVisible(false);
  FadeOutToBlack(Image1, 40, 10);

  Label1->Font()->SetSize(26);
  Label1->Font()->SetColor(clFuchsia);
  Label1->Font()->SetStyle(TFontStyles() << fsBold << fsItalic);
  Label1->SetCaption("ま、んなこたどーでもよく…");
  Label1->SetVisible(true);
  WaitMs(1000);
  kesto::Glide(Label1, 0, 0, 0, 1, 20, 50);
  CopyIntoPicture(Label1);
  Label1->SetVisible(false);
  FadeOutToBlack(Image1, 120, 10);

  Label1->Font()->SetSize(28);
  Label1->Font()->SetColor(clAqua);
  Label1->SetLeft(200);
  Label1->SetTop(150);
  Label1->Font()->SetStyle(TFontStyles() << fsBold << fsItalic);
  Label1->SetCaption("楽しく");
  Label1->SetVisible(true);
  WaitMs(800);
  // Each caption repeats the text before it and adds a line, so the sentence seems to grow in
  // place.
  Label1->SetCaption("楽しく\n　行こうじゃ");
  WaitMs(800);
  Label1->SetCaption("楽しく\n　行こうじゃ\n　　ありませんか");

  for (const kesto::Caption& c : kesto::ClosingCaptions())
    ShowCaption(c.text, c.colour, c.hold, c.top, c.left, c.size);

  Label1->Font()->SetSize(27);
  Label1->Font()->SetColor(clFuchsia);
  Label1->SetCaption("2000年のと同じパターン！");
  Label1->SetTop(260);
  Label1->SetLeft(20);
  Label1->SetVisible(true);
  WaitMs(1000);
  kesto::Glide(Label1, 0, 0, 0, -1, 20, 50);
  // Top and Left are read back after the glide, so this caption takes over exactly where the label
  // stopped.
  ShowCaption("2000年のと同じパターン！", clFuchsia, 1000, Label1->Top(), Label1->Left(), 27);

  {
    // The block releases the stream and the decoded JPEG before the long fade and waits that
    // follow.
    TResourceStream stream("JPEG", "LAND");
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    // Hidden during the swap, so the landscape is not seen at full brightness before its fade-in.
    Image1->SetVisible(false);
    Image1->Picture()->Bitmap()->Assign(jpeg);
  }
  FadeInFromBlack(Image1, 140, 10);

  WaitMs(1000);
  // Short steps down to 65 make the change a quick dimming instead of a jump, before the greeting
  // is written over the landscape.
  SetBrightness(Image1, 90);
  WaitMs(40);
  SetBrightness(Image1, 80);
  WaitMs(40);
  SetBrightness(Image1, 70);
  WaitMs(40);
  SetBrightness(Image1, 65);
  WaitMs(500);

  TateLabel1->SetTop(10);
  TateLabel1->SetLeft(370);
  TateLabel1->SetCaption("どうぞ");
  TateLabel1->SetVisible(true);
  WaitMs(1000);
  TateLabel1->SetCaption("どうぞ今年も");
  WaitMs(1000);

  TateLabel2->SetTop(50);
  TateLabel2->SetLeft(330);
  TateLabel2->SetCaption("よろしく");
  TateLabel2->SetVisible(true);
  WaitMs(1000);
  TateLabel2->SetCaption("よろしくお願いします！");
  WaitMs(1000);

  Label3->SetTop(250);
  Label3->SetLeft(30);
  Label3->SetCaption("2002");
  Label3->SetVisible(true);
  WaitMs(1000);
  Label3->SetCaption("2002 N-VALTE");
  WaitMs(1);

  // Once copied, the three texts belong to Image1's picture, so the next scene's fade to white
  // covers them too and Label3 is free for the result.
  for (TControl* c : std::initializer_list<TControl*>{TateLabel1, TateLabel2, Label3}) {
    CopyIntoPicture(c);
    c->SetVisible(false);
  }
  WaitMs(3000);

  Label2->SetLeft(30);
  Label2->Font()->SetColor(clAqua);
  Label2->SetVisible(true);
  FStage = 3;
}

void TForm1::LuckyColorScene(TObject*, bool& Done) {
  const std::array<TImage*, 10> all = ColorTiles();
  std::vector<TImage*> tiles(all.begin(), all.end());
  Detach(Done);
  // Set at the start, unlike in the earlier scenes, and not changed again here.
  FStage = 4;
  Label2->SetVisible(false);
  FadeOutToWhite(Image1, 100, 10);

  Label1->SetTop(10);
  Label1->SetLeft(20);
  Label1->SetAutoSize(true);
  Label1->SetCaption("あなたの今年の幸運色は…");
  Label1->SetVisible(true);

  // The returned index picks the winner's name below, and the callback loads each tile's bitmap by
  // the same table. Tiles and kColorNames must therefore keep the same order, and each name must
  // also be a bitmap resource.
  const int w = kesto::DrawLots(
      tiles, 80, 130, 5, 48, 56,
      [](TImage* tile, int k) { tile->Picture()->Bitmap()->LoadFromResourceName(kColorNames[k]); },
      2000, 500);

  Label3->Font()->SetColor(clBlack);
  Label3->SetTop(250);
  Label3->SetLeft(160);
  Label3->SetCaption(std::string(kColorNames[w]) + "です");
  Label3->SetVisible(true);

  Label2->SetTop(300);
  Label2->SetLeft(240);
  Label2->Font()->SetCharset(SHIFTJIS_CHARSET);
  Label2->Font()->SetName("ＭＳ Ｐ明朝");
  Label2->Font()->SetColor(clTeal);
  Label2->Font()->SetSize(22);
  Label2->SetCaption("おわり(Press ESC)");
  Label2->SetVisible(true);
}
