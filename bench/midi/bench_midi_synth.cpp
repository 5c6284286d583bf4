// The sequencer and the soft synth together, on the virtual clock, where one AdvanceVirtual of
// 10 ms runs on this thread both the timer's tick and the synth's rendering of the audio block
// that holds what the tick sent: the whole cost of a tick that is heard, against its 10 ms budget.
// And what a new instrument costs the audio thread, with the song's instruments loaded before it
// plays (PrepareMidiPrograms, which TKorvaneMidi::Load calls) and without (loaded by the synth's
// own loading thread while the audio thread holds the program change back).
//
//   bench_midi_synth [benchmark flags]
// The SoundFont is KORVANE_SOUNDFONT, else Debian's FluidR3_GM.sf2 when installed (the large
// one), else the system's default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/midi/dense_song.h"
#include "korvane/midi/kvmidi.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTickBudgetUs = 10000.0;
// What the SDL output asks for at once: 512 frames.
constexpr double kCallbackBudgetUs = 512 * 1e6 / 44100;

template <typename F>
double TimeUs(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void Report(benchmark::State& state, const std::string& prefix, std::vector<double> us,
            double budget) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  const double p50 = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)],
               max = us.back();
  state.counters[prefix + "p50_us"] = p50;
  state.counters[prefix + "p99_us"] = p99;
  state.counters[prefix + "max_us"] = max;
  state.counters[prefix + "max_of_budget"] = max / budget;
}

// The dense song (about a thousand events a tick) playing on the periodic timer into the synth:
// each iteration is one 10 ms step of the clock, the tick and the block's rendering. The peer is
// the bare walk over the same bytes (bench_midi's), run in the same loop.
void BM_TickHeardOnTheSynth(benchmark::State& state) {
  const bench_midi::DenseSong& song = bench_midi::Dense();
  kvplatform::OwnedResource resource("MIDI", "dense", song.file);
  KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
  midi.Init();
  midi.Play("dense", true);
  bench_midi::EventWalker peer(song.tracks);
  std::vector<double> ours, peers;
  for (auto _ : state) {
    const double us = TimeUs([] { kvplatform::AdvanceVirtualMs(10); });
    peers.push_back(TimeUs([&] { peer.Tick(); }));
    ours.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  midi.CleanUp();
  Report(state, "", ours, kTickBudgetUs);
  Report(state, "peer_", peers, kTickBudgetUs);
  std::sort(ours.begin(), ours.end());
  std::sort(peers.begin(), peers.end());
  state.counters["p50_of_budget"] = ours[ours.size() / 2] / kTickBudgetUs;
  state.counters["p50_x_peer"] = ours[ours.size() / 2] / peers[peers.size() / 2];
  state.SetLabel("tick + synth rendering of its block, " + kvplatform::DefaultSoundFontPath());
}
BENCHMARK(BM_TickHeardOnTheSynth)->Iterations(600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A minute of a song with a program change every 100 ms over `programs` instruments (Arg 1),
// loaded and played as a program does (Load prepares the song's instruments), on TimGM6mb
// (Arg 0 = 0) or FluidR3 (Arg 0 = 1), the large one. Each 10 ms step of the clock is the tick and
// the synth's rendering of its block, timed; the song is played twice, and the second pass,
// when every sample has been in memory for a minute, is the peer. p99.9 against the budget.
void BM_TickWithProgramChanges(benchmark::State& state) {
  const char* const fonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                               "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
  const std::string font = fonts[state.range(0)];
  if (!std::filesystem::exists(font)) {
    state.SkipWithError((font + " is not installed (Debian packages timgm6mb-soundfont, "
                                "fluid-soundfont-gm)")
                            .c_str());
    return;
  }
  const std::string before = kvplatform::DefaultSoundFontPath();
  kvplatform::SetSoundFont(font);
  const bench_midi::Bytes song = bench_midi::ProgramSong(static_cast<int>(state.range(1)));
  kvplatform::OwnedResource resource("MIDI", "programs", song);
  constexpr int kSteps = 6000;  // the song's minute
  std::vector<double> first, second;
  for (auto _ : state) {
    KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
    midi.Init();
    midi.Play("programs", true);
    first.clear();
    second.clear();
    for (int i = 0; i < 2 * kSteps; ++i)
      (i < kSteps ? first : second).push_back(TimeUs([] { kvplatform::AdvanceVirtualMs(10); }));
    midi.CleanUp();
    state.SetIterationTime(std::accumulate(first.begin(), first.end(), 0.0) / 1e6);
  }
  kvplatform::SetSoundFont(before);
  const auto p999 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 999 / 1000];
  };
  Report(state, "", first, kTickBudgetUs);
  Report(state, "peer_", second, kTickBudgetUs);
  state.counters["p999_us"] = p999(first);
  state.counters["p999_of_budget"] = p999(first) / kTickBudgetUs;
  state.counters["peer_p999_us"] = p999(second);
  state.counters["p999_x_peer"] = p999(first) / p999(second);
  state.SetLabel(std::to_string(state.range(1)) + " instruments, " + font);
}
BENCHMARK(BM_TickWithProgramChanges)
    ->Args({0, 40})
    ->Args({1, 40})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Eight channels change to instruments not used before and play a note each. Arg 0: the
// instruments were prepared (loaded before, as Load does for a song's programs) or not. Timed:
// the audio block in which the changes take effect; the peer: a block of the same eight notes on
// instruments already in use, in the same iteration.
void BM_NewInstrumentOnTheAudioThread(benchmark::State& state) {
  const bool prepared = state.range(0) == 1;
  HMIDIOUT out = nullptr;
  midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
  std::vector<double> changes, plain;
  int round = 0;
  auto block = [] {
    kvplatform::AdvanceVirtualMs(10);  // the messages sent now are applied one block later
    return TimeUs([] { kvplatform::AdvanceVirtualMs(10); });
  };
  auto notes = [&](int key) {
    for (int ch = 0; ch < 8; ++ch) midiOutShortMsg(out, 0x90 | ch | key << 8 | 100 << 16);
  };
  for (auto _ : state) {
    std::vector<kvplatform::MidiProgram> programs;
    for (int ch = 0; ch < 8; ++ch)
      programs.push_back(
          {static_cast<std::uint8_t>(ch), 0, static_cast<std::uint8_t>((round * 8 + ch) % 128)});
    ++round;
    if (prepared) kvplatform::PrepareMidiPrograms(out, programs);
    for (const auto& p : programs) midiOutShortMsg(out, 0xC0 | p.channel | p.program << 8);
    notes(60);
    const double us = block();
    notes(64);
    plain.push_back(block());
    changes.push_back(us);
    midiOutReset(out);
    kvplatform::AdvanceVirtualMs(100);
    state.SetIterationTime(us / 1e6);
  }
  midiOutClose(out);
  Report(state, "", changes, kCallbackBudgetUs);
  Report(state, "peer_", plain, kCallbackBudgetUs);
  std::sort(changes.begin(), changes.end());
  std::sort(plain.begin(), plain.end());
  state.counters["max_x_peer_max"] = changes.back() / plain.back();
  state.SetLabel(std::string(prepared ? "prepared" : "unforeseen, loaded by the synth's loader") +
                 ", " + kvplatform::DefaultSoundFontPath());
}
BENCHMARK(BM_NewInstrumentOnTheAudioThread)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(32)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("KORVANE_SOUNDFONT") &&
      std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2"))
    kvplatform::SetSoundFont("/usr/share/sounds/sf2/FluidR3_GM.sf2");
  kvplatform::UseVirtualClock(0);
  kvplatform::ReopenAudioOutput("null");
  kvplatform::SetMidiOutput("synth");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
