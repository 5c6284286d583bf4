// Melodies written as text, the way one hums them: "D5/2 E5/1 | F#5/1.5 E5/.5 D5/1".
// A token is a pitch (letter, optional # or b, octave; C4 = 60) or "r" for a rest, then "/" and
// its length in beats. Bar lines "|" are only for the reader.
#pragma once

#include <string_view>
#include <vector>

namespace cardgen {

struct ScoreNote {
  double start;  // in beats from the melody's beginning
  double beats;
  int key;  // MIDI key, or -1 for a rest
};

std::vector<ScoreNote> ParseMelody(std::string_view text);
// Total length in beats.
double MelodyBeats(const std::vector<ScoreNote>& notes);
// A pitch name alone ("F#3") as a MIDI key.
int Key(std::string_view name);

}  // namespace cardgen
