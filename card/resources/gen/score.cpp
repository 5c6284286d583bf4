/*
 * Turns melody text into timed notes: ParseMelody cuts it into tokens, has Key translate each
 * pitch, and keeps a running beat so that a note starts where the one before it ended. A missing
 * slash or a bad pitch letter throws, and then no notes are returned.
 */
#include "card/resources/gen/score.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace cardgen {

int Key(std::string_view name) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.empty() || name[0] < 'A' || name[0] > 'G')
    throw std::invalid_argument("bad pitch: " + std::string(name));
  int key = kSemitone[name[0] - 'A'];
  std::size_t i = 1;
  if (i < name.size() && name[i] == '#') key += 1, ++i;
  else if (i < name.size() && name[i] == 'b') key -= 1, ++i;
  const int octave = std::atoi(std::string(name.substr(i)).c_str());
  // C#5 gives 12 * 6 + 1 = 73. The accidental may cross the octave: Cb4 is 59, one below C4.
  return 12 * (octave + 1) + key;
}

std::vector<ScoreNote> ParseMelody(std::string_view text) {
  std::vector<ScoreNote> notes;
  double at = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '|' || text[pos] == '\n')) ++pos;
    if (pos >= text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '|' && text[end] != '\n') ++end;
    const std::string_view token = text.substr(pos, end - pos);
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos)
      throw std::invalid_argument("note without length: " + std::string(token));
    const std::string_view pitch = token.substr(0, slash);
    const double beats = std::strtod(std::string(token.substr(slash + 1)).c_str(), nullptr);
    // Rests stay in the list with key -1, so a closing rest still counts in MelodyBeats.
    notes.push_back({at, beats, pitch == "r" ? -1 : Key(pitch)});
    at += beats;
    pos = end;
  }
  return notes;
}

double MelodyBeats(const std::vector<ScoreNote>& notes) {
  return notes.empty() ? 0 : notes.back().start + notes.back().beats;
}

}  // namespace cardgen
