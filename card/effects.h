// The card's picture transitions, done in software on the 24-bit pixels of an image control's
// picture: fades to black, from black and to white, played as precomputed frames with a fixed
// pause between them, and a one-step brightness change. Only the control's own area (its Width
// and Height) is read and written; a taller picture keeps its rows below the control.
//
// Main thread only. One effect runs at a time: while a fade plays (its pauses process messages),
// any effect requested meanwhile is ignored.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/geometry.h"

class TImage;

// Module state shared by the effects.
extern TImage* EffectImage;
extern int EffectFrameCount;  // N of the running fade (10 at start; every fade sets it)
extern TRect EffectRect;      // (0, 0, control width, control height)
extern bool EffectBusy;
extern std::vector<std::unique_ptr<TBitmap>> EffectFrames;

// Frame count N is at least 2; delays are in milliseconds.
void FadeOutToBlack(TImage* image, int delay, int frameCount);
// Shows plain black first, then makes the control visible and comes up to its picture.
void FadeInFromBlack(TImage* image, int delay, int frameCount);
void FadeOutToWhite(TImage* image, int delay, int frameCount);
// Scales the picture's brightness once, in place (100 keeps it, 0 black, 200 white).
void SetBrightness(TImage* image, int percent);

// The steps of a fade, on EffectImage and EffectFrameCount.
void PrepareFrames();
// Frame 0 is the picture; each next frame removes one share of what is left (b -= b / (N - i)),
// working on the picture itself; the last frame is black.
void MakeDarkFrames();
// Frame 0 is the picture; frame i moves i / (N - 1) of the way still left to white; the last
// frame is white.
void MakeBrightFrames();
void FreeFrames();
