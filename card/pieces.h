// The pieces the card's scenes are made of, shared by the built-in card (TForm1) and the card
// player: a control placed on the form, the closing captions, stamping a control into the
// picture, a caption shown, held and faded, a glide of a control that speeds up step by step,
// the ball draw, and the worker that starts a tune while the main thread animates.
//
// Main thread only, except TTuneThread's Execute (see title_sound_thread.h).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/graphics/color.h"
#include "platform/ui/forms/form.h"

class TControl;
class TImage;
class TCustomLabel;

namespace kesto {

// A new control of type T on `form`, owned by it, named `name`, at the given bounds and hidden
// until a scene shows it.
template <class T>
T* Place(TForm* form, const std::string& name, int left, int top, int width, int height) {
  T* c = NewComponent<T>(form);
  c->Name = name;
  c->SetParent(form);
  c->SetBounds(left, top, width, height);
  c->SetVisible(false);
  return c;
}

// One of the captions of the card's closing run, each shown, held and faded in turn.
struct Caption {
  const char* text;
  TColor colour;
  int hold, top, left, size;
};
std::span<const Caption> ClosingCaptions();

// Copies what `control` shows into `picture`'s picture at the control's place.
void CopyIntoPicture(TImage* picture, TControl* control);

// Shows `text` with `label` at (left, top) in `colour` and `size` points, stamps it into the
// picture, holds it for `hold` ms, then fades the whole picture to black (ten frames of
// `fadeDelay` ms; 0 keeps the picture).
void ShowCaption(TImage* picture, TCustomLabel* label, const std::string& text, TColor colour,
                 int hold, int top, int left, int size, int fadeDelay = 120);

// Moves `control` `steps` times, `every` ms apart; step i (from 0) moves it by
// speed + i × accel, so a non-zero accel makes it ever faster.
void Glide(TControl* control, int speedX, int speedY, int accelX, int accelY, int steps, int every);

// The seed of a draw of lots: KORVANE_SEED when it holds a whole number from 0 to 4294967295
// (a repeatable run), else the real calendar time in seconds, not the clock's, so that each
// showing and each recording draws anew (a headless run's virtual clock would repeat it).
unsigned DrawSeed();

// The ball draw: lays out `tiles` in rows of `columns` from (left, top), each the size of its
// picture (put there by `load`), shows them, waits `before` ms, then hides all but one, chosen
// at random with equal chances, `every` ms apart. Returns the index of the tile left.
int DrawLots(const std::vector<TImage*>& tiles, int left, int top, int columns, int width,
             int height, const std::function<void(TImage* tile, int k)>& load, int before,
             int every);

}  // namespace kesto
