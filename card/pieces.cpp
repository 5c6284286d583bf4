/*
 * Building blocks for the scenes. The timed ones change a control and then pause in WaitMs, so a
 * call returns only when its motion has ended. A caption is shown as a live label, stamped into
 * the picture through CopyIntoPicture and then hidden, which lets a fade treat text and background
 * as one image.
 */
#include "card/pieces.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "card/effects.h"
#include "card/waitms.h"
#include "platform/core/clock.h"
#include "platform/core/diagnostics.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"

namespace kesto {

std::span<const Caption> ClosingCaptions() {
  // Static, so the returned span stays valid after the call.
  static const Caption kCaptions[] = {
      {"楽しく\n　行こうじゃ\n　　ありませんか", clAqua, 1100, 150, 200, 28},
      {"ねぇ？", clLime, 900, 200, 0, 36},
      {"とは言ってもね", clRed, 1000, 0, 60, 30},
      {"このProgram作るだけで", clWhite, 1000, 50, 160, 23},
      {"３日も掛かってるんですよ", clSilver, 1800, 100, 100, 20},
      {"だから", 0xFF8000, 500, 0, 300, 20},
      {"あんまり", 0x3080F0, 700, 250, 270, 20},
      {"……", clSilver, 600, 100, 100, 20},
      {"楽しくなかったりします", 0x2020C0, 1600, 10, 10, 20},
      {"馬鹿でしょ（笑）", 0x004FFF, 1000, 160, 0, 25},
      {"この曲も書きました", clYellow, 1000, 200, 50, 27},
      {"だから手間が掛かってます", clLime, 1500, 250, 20, 27},
      {"これって…", clAqua, 1000, 100, 170, 27},
  };
  return kCaptions;
}

void CopyIntoPicture(TImage* picture, TControl* control) {
  TCanvas* source = nullptr;
  if (auto* image = dynamic_cast<TImage*>(control)) source = image->Canvas();
  else if (auto* graphic = dynamic_cast<TGraphicControl*>(control)) source = graphic->Canvas();
  // The control's place on the form serves as its place in the picture, which fits while the
  // picture sits at (0, 0).
  const int l = control->Left(), t = control->Top(), w = control->Width(), h = control->Height();
  picture->Canvas()->CopyRect(TRect(l, t, l + w, t + h), source, TRect(0, 0, w, h));
}

void ShowCaption(TImage* picture, TCustomLabel* label, const std::string& text, TColor colour,
                 int hold, int top, int left, int size, int fadeDelay) {
  label->SetTop(top);
  label->SetLeft(left);
  label->Font()->SetColor(colour);
  label->Font()->SetSize(size);
  label->SetCaption(text);
  label->SetVisible(true);
  // Gives the label a chance to paint before its canvas is copied.
  WaitMs(1);
  CopyIntoPicture(picture, label);
  label->SetVisible(false);
  WaitMs(hold);
  if (fadeDelay > 0) FadeOutToBlack(picture, fadeDelay, 10);
}

void Glide(TControl* control, int speedX, int speedY, int accelX, int accelY, int steps,
           int every) {
  for (int i = 0; i < steps; ++i) {
    // Speed 2 and acceleration 1 over three steps move 2, 3 and 4 pixels, 9 in all.
    if (speedX != 0 || accelX != 0) control->SetLeft(control->Left() + speedX + accelX * i);
    if (speedY != 0 || accelY != 0) control->SetTop(control->Top() + speedY + accelY * i);
    WaitMs(every);
  }
}

unsigned DrawSeed() {
  // A set seed makes the draw repeatable.
  if (const std::optional<std::uint32_t> seed = kvplatform::SeedSetting()) return *seed;
  return static_cast<unsigned>(std::time(nullptr));
}

int DrawLots(const std::vector<TImage*>& tiles, int left, int top, int columns, int width,
             int height, const std::function<void(TImage* tile, int k)>& load, int before,
             int every) {
  const int count = static_cast<int>(tiles.size());
  for (int k = 0; k < count; ++k) {
    TImage* tile = tiles[k];
    const int row = k / columns, column = k % columns;
    tile->SetBounds(left + width * column, top + height * row, width, height);
    load(tile, k);
    tile->SetVisible(true);
  }
  WaitMs(before);

  std::srand(DrawSeed());
  for (int n = count; n >= 2; --n) {
    const int r = std::rand() % n;
    // Counts visible tiles only: with tile 1 already hidden, r = 1 hides tile 2. As r stays below
    // the n still visible, each round hides one.
    int seen = -1;
    for (TImage* tile : tiles)
      if (tile->Visible() && ++seen == r) {
        tile->SetVisible(false);
        break;
      }
    WaitMs(every);
  }
  // The rounds leave one tile visible and the search relies on that, so tiles must not be empty.
  int w = 0;
  while (!tiles[w]->Visible()) ++w;
  return w;
}

}  // namespace kesto
