#include "card/effects.h"

#include <cstdint>

#include "card/waitms.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/ui/forms/image.h"

TImage* EffectImage = nullptr;
int EffectFrameCount = 10;
TRect EffectRect;
bool EffectBusy = false;
std::vector<std::unique_ptr<TBitmap>> EffectFrames;

namespace {

TBitmap* PictureBitmap(TImage* image) { return image->Picture()->Bitmap(); }

// A fade that ends early (the program ending inside a wait unwinds in tests) must not leave the
// module busy or holding frames.
class PlayingFade {
 public:
  PlayingFade() { EffectBusy = true; }
  ~PlayingFade() {
    FreeFrames();
    EffectBusy = false;
  }
  PlayingFade(const PlayingFade&) = delete;
  PlayingFade& operator=(const PlayingFade&) = delete;
};

void ShowFrame(int index) { EffectImage->Canvas()->Draw(0, 0, EffectFrames[index].get()); }

// Runs `step(i, byte)` over every byte of the control's area for frames 1 … N − 2 of the
// working copy, after frame 0 has been copied; the picture keeps each result for the next step.
template <class Step>
void MakeFrames(Step step, TColor last) {
  if (EffectBusy) return;
  TBitmap* picture = PictureBitmap(EffectImage);
  const int n = EffectFrameCount;
  const int bytes = 3 * EffectRect.Width();
  for (int i = 0; i <= n - 2; ++i) {
    TBitmap* frame = EffectFrames[i].get();
    for (int row = 0; row < EffectRect.Height(); ++row) {
      std::uint8_t* src = picture->ScanLine(row);
      std::uint8_t* dst = frame->ScanLine(row);
      for (int j = 0; j < bytes; ++j) {
        if (i == 0) {
          dst[j] = src[j];
        } else {
          const std::uint8_t b = step(i, src[j]);
          dst[j] = b;
          src[j] = b;
        }
      }
    }
  }
  TCanvas* canvas = EffectFrames[n - 1]->Canvas();
  canvas->Brush()->SetColor(last);
  canvas->FillRect(EffectRect);
}

template <class Make>
void PlayFade(TImage* image, int delay, int frameCount, Make make) {
  if (EffectBusy) return;
  EffectImage = image;
  EffectFrameCount = frameCount;
  PrepareFrames();
  make();
  PlayingFade playing;
  for (int i = 0; i < frameCount; ++i) {
    ShowFrame(i);
    WaitMs(delay);
  }
}

}  // namespace

void PrepareFrames() {
  if (EffectBusy) return;
  EffectRect = TRect{0, 0, EffectImage->Width(), EffectImage->Height()};
  EffectFrames.clear();
  EffectFrames.resize(EffectFrameCount);
  PictureBitmap(EffectImage)->SetPixelFormat(pf24bit);
  for (auto& frame : EffectFrames) {
    frame = std::make_unique<TBitmap>();
    frame->SetWidth(EffectRect.Width());
    frame->SetHeight(EffectRect.Height());
    frame->SetPixelFormat(pf24bit);
  }
}

void MakeDarkFrames() {
  const int n = EffectFrameCount;
  MakeFrames([n](int i, std::uint8_t b) { return static_cast<std::uint8_t>(b - b / (n - i)); },
             clBlack);
}

void MakeBrightFrames() {
  const int n = EffectFrameCount;
  MakeFrames(
      [n](int i, std::uint8_t b) {
        const std::int32_t v = b + i * (255 - b) / (n - 1);
        return static_cast<std::uint8_t>(v);
      },
      clWhite);
}

void FreeFrames() { EffectFrames.clear(); }

void FadeOutToBlack(TImage* image, int delay, int frameCount) {
  PlayFade(image, delay, frameCount, MakeDarkFrames);
}

void FadeOutToWhite(TImage* image, int delay, int frameCount) {
  PlayFade(image, delay, frameCount, MakeBrightFrames);
}

void FadeInFromBlack(TImage* image, int delay, int frameCount) {
  if (EffectBusy) return;
  EffectImage = image;
  EffectFrameCount = frameCount;
  PrepareFrames();
  MakeDarkFrames();
  PlayingFade playing;
  ShowFrame(frameCount - 1);
  image->SetVisible(true);
  WaitMs(delay);
  for (int i = frameCount - 2; i >= 0; --i) {
    ShowFrame(i);
    WaitMs(delay);
  }
}

void SetBrightness(TImage* image, int percent) {
  const int width = image->Width(), height = image->Height();
  TBitmap result;
  result.SetWidth(width);
  result.SetHeight(height);
  result.SetPixelFormat(pf24bit);
  if (EffectBusy) return;
  TBitmap* picture = PictureBitmap(image);
  picture->SetPixelFormat(pf24bit);
  // Formed in extended precision, then truncated toward zero, keeping only the low eight bits
  // (a level past 255 wraps): that is how the card's brightness steps are defined, and a
  // narrower type would move pixels that sit on a rounding boundary.
  const long double factor = percent * 0.01L;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* src = picture->ScanLine(row);
    std::uint8_t* dst = result.ScanLine(row);
    for (int j = 0; j < 3 * width; ++j) {
      const long double p = src[j];
      const long double out =
          percent <= 100 ? p * factor : ((255 - p) * percent) * 0.01L + 2 * p - 255;
      dst[j] = static_cast<std::uint8_t>(static_cast<std::int64_t>(out));
    }
  }
  image->Canvas()->Draw(0, 0, &result);
}
