#include "card/resources/gen/tunes.h"

#include <cmath>
#include <string_view>

#include "card/resources/gen/score.h"
#include "card/resources/gen/smf.h"

namespace cardgen {
namespace {

constexpr int kDivision = 960;

std::uint32_t Ticks(double beats) {
  return static_cast<std::uint32_t>(std::lround(beats * kDivision));
}

// Plays a melody on a channel from `offset` beats; each note sounds for `legato` of its length.
void PlayMelody(SmfTrack& t, std::string_view text, int channel, int velocity, double offset,
                double legato, int transpose = 0) {
  for (const ScoreNote& n : ParseMelody(text)) {
    if (n.key < 0) continue;
    // A gentle swell toward the longer notes keeps the line singing.
    const int v = std::min(127, velocity + static_cast<int>(n.beats * 4));
    t.Note(Ticks(offset + n.start), Ticks(n.beats * legato), channel, n.key + transpose, v);
  }
}

void SetUpChannel(SmfTrack& t, int channel, int program, int volume, int pan, int reverb,
                  int chorus = 0) {
  t.Program(0, channel, program);
  t.Control(0, channel, 7, volume);
  t.Control(0, channel, 10, pan);
  t.Control(0, channel, 91, reverb);
  t.Control(0, channel, 93, chorus);
}

struct Chord {
  const char* root;  // in the bass octave, e.g. "D3"
  bool minor;
};

// ---- main tune: a New Year waltz in D major pentatonic, 3/4 ----

constexpr int kMelody = 0, kKoto = 1, kStrings = 2, kBass = 3, kGlock = 4, kTaiko = 5, kDrums = 9;

constexpr std::string_view kWaltzPickup = "A4/1";
constexpr std::string_view kWaltzMelody =
    "D5/2 E5/1 | F#5/1.5 E5/.5 D5/1 | B4/1 A4/1 D5/1 | E5/2 A4/1 |"
    "D5/2 E5/1 | F#5/1 A5/1 B5/1 | A5/1.5 F#5/.5 E5/1 | D5/2 A5/1 |"
    "B5/2 A5/1 | F#5/1 A5/1 D6/1 | B5/1.5 A5/.5 F#5/1 | E5/2 A5/1 |"
    "B5/2 A5/1 | F#5/1 E5/1 D5/1 | E5/1 F#5/1 B4/1 | A4/1 B4/1 C#5/1 |"
    "D5/2 E5/1 | F#5/1.5 E5/.5 D5/1 | B4/1 D5/1 E5/1 | A4/2 A4/1";

constexpr Chord kWaltzChords[20] = {
    {"D3", false}, {"B2", true},  {"G2", false}, {"A2", false}, {"D3", false},
    {"G2", false}, {"A2", false}, {"D3", false}, {"G2", false}, {"D3", false},
    {"B2", true},  {"A2", false}, {"G2", false}, {"D3", false}, {"E3", true},
    {"A2", false}, {"D3", false}, {"B2", true},  {"E3", true},  {"A2", false},
};

}  // namespace

std::vector<std::uint8_t> MakeMainTune() {
  constexpr double kPickup = 1;
  constexpr int kBars = 20;
  constexpr double kBar = 3;
  const double end = kPickup + kBars * kBar;  // 61 beats

  SmfTrack t;
  t.Text(0, 0x03, "Moravell");
  t.Tempo(0, 631578);  // 95 BPM
  t.TimeSignature(0, 3, 2);
  t.KeySignature(0, 2, false);
  SetUpChannel(t, kMelody, 77, 104, 64, 70, 10);  // shakuhachi
  SetUpChannel(t, kKoto, 107, 92, 44, 60);        // koto
  SetUpChannel(t, kStrings, 48, 58, 84, 90, 40);  // strings
  SetUpChannel(t, kBass, 32, 90, 64, 30);         // acoustic bass
  SetUpChannel(t, kGlock, 9, 64, 92, 80);         // glockenspiel
  SetUpChannel(t, kTaiko, 116, 78, 56, 50);       // taiko
  t.Control(0, kDrums, 7, 70);
  t.Control(0, kDrums, 91, 60);

  PlayMelody(t, kWaltzPickup, kMelody, 80, 0, 0.92);
  t.Note(0, Ticks(0.5), kDrums, 81, 50);  // a triangle rings the tune in
  // Everything from here repeats.
  t.Cue(Ticks(kPickup), "repeat");
  PlayMelody(t, kWaltzMelody, kMelody, 84, kPickup, 0.94);
  // The glockenspiel lights up the second half an octave above, short and bright.
  {
    const auto notes = ParseMelody(kWaltzMelody);
    for (const ScoreNote& n : notes) {
      const double at = kPickup + n.start;
      if (n.key < 0 || at < kPickup + 8 * kBar || at >= kPickup + 16 * kBar) continue;
      t.Note(Ticks(at), Ticks(std::min(n.beats, 0.5)), kGlock, n.key + 12, 62);
    }
  }

  for (int bar = 0; bar < kBars; ++bar) {
    const double at = kPickup + bar * kBar;
    const Chord& c = kWaltzChords[bar];
    const int root = Key(c.root);
    const int third = c.minor ? 3 : 4;
    // Bass: root on the downbeat, fifth on the third beat.
    t.Note(Ticks(at), Ticks(1.8), kBass, root, 92);
    t.Note(Ticks(at + 2), Ticks(0.9), kBass, root + 7, 74);
    // Koto: a rising and falling arpeggio in eighths.
    const int arp[6] = {12, 19, 24, 24 + third, 24, 19};
    for (int k = 0; k < 6; ++k)
      t.Note(Ticks(at + 0.5 * k), Ticks(0.5), kKoto, root + arp[k], k == 0 ? 78 : 62 + (k % 2) * 4);
    // Strings: the triad held through the bar, voiced around the middle of the keyboard.
    for (int off : {12 + 7, 24, 24 + third})
      t.Note(Ticks(at), Ticks(kBar), kStrings, root + off, 54);
    // Taiko on the downbeat; a little roll at the last bar brings the tune round again.
    t.Note(Ticks(at), Ticks(0.5), kTaiko, 48, bar % 4 == 0 ? 88 : 64);
    // Light percussion: cabasa on two and three, a triangle at each phrase.
    t.Note(Ticks(at + 1), Ticks(0.25), kDrums, 69, 34);
    t.Note(Ticks(at + 2), Ticks(0.25), kDrums, 69, 30);
    if (bar % 4 == 0) t.Note(Ticks(at), Ticks(0.5), kDrums, 81, 52);
  }
  const double lastBar = kPickup + (kBars - 1) * kBar;
  t.Note(Ticks(lastBar + 2), Ticks(0.25), kTaiko, 48, 60);
  t.Note(Ticks(lastBar + 2.5), Ticks(0.25), kTaiko, 48, 72);

  t.Cue(Ticks(end), "end");
  return WriteSmf(1, kDivision, {t}, Ticks(end));
}

// ---- title jingle: a bright fanfare in C major, 4/4 ----

namespace {
constexpr int kLead = 0, kBells = 1, kBrass = 2, kJBass = 3, kTimpani = 4;

constexpr std::string_view kFanfare =
    "C5/.5 E5/.5 G5/.5 C6/.5 E6/1 C6/1 | D6/.5 C6/.5 B5/.5 A5/.5 G5/2 |"
    "A5/.5 B5/.5 C6/.5 D6/.5 E6/1 F6/1 | E6/.5 D6/.5 C6/2 r/1";

constexpr Chord kFanfareChords[8] = {
    // two per bar
    {"C3", false}, {"C3", false}, {"G2", false}, {"G2", false},
    {"F2", false}, {"G2", false}, {"C3", false}, {"C3", false},
};
}  // namespace

std::vector<std::uint8_t> MakeTitleJingle() {
  const double end = 16;
  SmfTrack lead;
  lead.Text(0, 0x03, "QV Tune");
  lead.Tempo(0, 222222);  // 270 BPM
  lead.TimeSignature(0, 4, 2);
  lead.KeySignature(0, 0, false);
  SetUpChannel(lead, kLead, 56, 110, 60, 50, 20);  // trumpet
  SetUpChannel(lead, kBells, 9, 88, 76, 70);       // glockenspiel
  PlayMelody(lead, kFanfare, kLead, 96, 0, 0.85);
  PlayMelody(lead, kFanfare, kBells, 80, 0, 0.5, 12);

  SmfTrack band;
  band.Text(0, 0x03, "Band");
  SetUpChannel(band, kBrass, 61, 96, 74, 50);   // brass section
  SetUpChannel(band, kJBass, 33, 100, 64, 20);  // fingered bass
  SetUpChannel(band, kTimpani, 47, 96, 64, 60);
  band.Control(0, 9, 7, 100);
  // Brass stabs on one and three, then the final chord held.
  for (int half = 0; half < 6; ++half) {
    const int root = Key(kFanfareChords[half].root);
    for (int off : {12, 16, 19, 24})
      band.Note(Ticks(half * 2), Ticks(0.45), kBrass, root + off, 90);
  }
  for (int off : {12, 16, 19, 24}) band.Note(Ticks(12), Ticks(2.5), kBrass, Key("C3") + off, 100);
  // Bouncing bass in eighths, root and octave, up to the final downbeat.
  for (int e = 0; e < 24; ++e) {
    const int root = Key(kFanfareChords[e / 4].root) - 12;
    band.Note(Ticks(e * 0.5), Ticks(0.4), kJBass, root + (e % 2 ? 12 : 0), e % 2 ? 80 : 96);
  }
  band.Note(Ticks(12), Ticks(2.5), kJBass, Key("C2"), 104);
  // Drums: kick and snare, eighth hats, crashes at the start and on the last chord.
  for (int beat = 0; beat < 12; ++beat) {
    band.Note(Ticks(beat), Ticks(0.25), 9, beat % 2 ? 38 : 36, beat % 2 ? 90 : 100);
    band.Note(Ticks(beat), Ticks(0.2), 9, 42, 70);
    band.Note(Ticks(beat + 0.5), Ticks(0.2), 9, 42, 56);
  }
  for (double at : {10.5, 11.0, 11.5}) band.Note(Ticks(at), Ticks(0.25), 9, 38, 100);  // fill
  band.Note(0, Ticks(1), 9, 49, 100);
  band.Note(Ticks(12), Ticks(1), 9, 49, 110);
  band.Note(Ticks(12), Ticks(0.5), 9, 36, 110);
  // Timpani roll into the final chord.
  for (int k = 0; k < 8; ++k)
    band.Note(Ticks(10 + 0.25 * k), Ticks(0.25), kTimpani, Key("G2"), 60 + 5 * k);
  band.Note(Ticks(12), Ticks(2), kTimpani, Key("C3"), 110);

  return WriteSmf(1, kDivision, {lead, band}, Ticks(end));
}

}  // namespace cardgen
