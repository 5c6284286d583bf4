// The sequencer against its time budget: the cost of one tick on a dense song (64 tracks, about
// a thousand events a tick) as a share of the 10 ms period, and the real periodic timer over a
// long run: tick count against the clock, lateness of ticks and of the song's events.
//
//   bench_midi [--timer_seconds=N] [benchmark flags]     (N defaults to 60)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/mmtimer.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kBudgetUs = 10000.0;
double gTimerSeconds = 60;

void Put(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
void PutBe32(Bytes& b, std::uint32_t v) {
  Put(b, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// 64 tracks at 95 BPM and 960 ticks a beat; every track has an event on every MIDI tick
// (running-status note-ons and -offs, a controller now and then), so each 10 ms tick plays
// 64 × 15 or 16 events. About a minute long; it loops.
Bytes DenseSong() {
  Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 64, 0x03, 0xC0};
  for (int t = 0; t < 64; ++t) {
    Bytes events;
    if (t == 0) Put(events, {0x00, 0xFF, 0x51, 0x03, 0x09, 0xA3, 0x1A});  // 631578 µs
    const std::uint8_t channel = static_cast<std::uint8_t>(t % 16);
    Put(events, {0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 90});
    for (int n = 0; n < 90000; ++n) {
      if (n % 64 == 0) {
        Put(events, {0x01, static_cast<std::uint8_t>(0xB0 | channel), 11, static_cast<std::uint8_t>(n % 128)});
        Put(events, {0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 90});
      } else {
        Put(events, {0x01, static_cast<std::uint8_t>(36 + n % 60), static_cast<std::uint8_t>(n % 2 ? 0 : 80)});
      }
    }
    Put(events, {0x00, 0xFF, 0x2F, 0x00});
    Put(file, {'M', 'T', 'r', 'k'});
    PutBe32(file, static_cast<std::uint32_t>(events.size()));
    file.insert(file.end(), events.begin(), events.end());
  }
  return file;
}

// Drives the scheduler directly, one tick per call, as the timer would.
class TickDriver : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  TickDriver() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::SmfPlay;
};

struct Percentiles {
  double p50, p99, max;
};
Percentiles Of(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// Arg 0: the null output, ticks back to back. Arg 1: the soft synth, one tick every 10 ms as the
// timer would, so that its audio thread renders alongside as it does in a program.
void BM_DenseTick(benchmark::State& state) {
  static const Bytes song = DenseSong();
  const bool synth = state.range(0) == 1;
  kvplatform::OwnedResource resource("MIDI", "dense", song);
  kvplatform::SetMidiOutput(synth ? "synth" : "null");
  TickDriver midi;
  midi.Init();
  midi.Load("dense");
  midi.Reset(true);
  std::vector<double> tickUs;
  tickUs.reserve(static_cast<std::size_t>(state.max_iterations));
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (synth) {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    const auto t0 = std::chrono::steady_clock::now();
    midi.SmfPlay();
    const auto t1 = std::chrono::steady_clock::now();
    tickUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  midi.CleanUp();
  double total = 0;
  for (double us : tickUs) total += us;
  const Percentiles p = Of(tickUs);
  state.counters["worst_us"] = p.max;
  state.counters["p99_us"] = p.p99;
  state.counters["worst_of_budget"] = p.max / kBudgetUs;
  state.counters["mean_of_budget"] = total / static_cast<double>(tickUs.size()) / kBudgetUs;
  state.SetLabel(synth ? "soft synth output, paced" : "null output");
}
BENCHMARK(BM_DenseTick)->Arg(0)->Iterations(6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct TickLog {
  std::vector<kvplatform::Nanos> times;
  std::atomic<std::size_t> count{0};
};

void RecordTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* log = reinterpret_cast<TickLog*>(user);
  const std::size_t i = log->count.load(std::memory_order_relaxed);
  if (i < log->times.size()) log->times[i] = kvplatform::Now();
  log->count.store(i + 1, std::memory_order_release);
}

// The bare periodic timer: does the tick count keep up with the clock, and how late is each tick
// against its place on the 10 ms grid?
void BM_RealTimer(benchmark::State& state) {
  for (auto _ : state) {
    TickLog log;
    log.times.resize(static_cast<std::size_t>(gTimerSeconds * 100) + 1000);
    const kvplatform::Nanos start = kvplatform::Now();
    const UINT id = timeSetEvent(10, 5, RecordTick, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    Sleep(static_cast<std::uint32_t>(gTimerSeconds * 1000));
    const kvplatform::Nanos end = kvplatform::Now();
    timeKillEvent(id);
    const std::size_t n = std::min(log.count.load(std::memory_order_acquire), log.times.size());
    // Ticks there should have been by the last one, against ticks there were: a skipped or an
    // extra tick shows as ±1 whatever the lateness of the last.
    const double expected =
        n == 0 ? 0 : std::round(std::chrono::duration<double, std::milli>(log.times[n - 1] - start).count() / 10.0);
    std::vector<double> lateUs;
    for (std::size_t k = 0; k < n; ++k) {
      const auto ideal = start + std::chrono::milliseconds(10 * (k + 1));
      lateUs.push_back(std::chrono::duration<double, std::micro>(log.times[k] - ideal).count());
    }
    const Percentiles p = Of(lateUs);
    state.counters["ticks"] = static_cast<double>(n);
    state.counters["drift_ticks"] = static_cast<double>(n) - expected;
    state.counters["clock_s"] = std::chrono::duration<double>(end - start).count();
    state.counters["late_p50_us"] = p.p50;
    state.counters["late_p99_us"] = p.p99;
    state.counters["late_max_us"] = p.max;
    state.counters["late_max_of_period"] = p.max / kBudgetUs;
  }
}

// The whole sequencer on the real timer: a beat every 500 ms (120 BPM). Each beat may go out up
// to one tick after its time by design; anything beyond that is drift or lateness.
void BM_SongOnRealTimer(benchmark::State& state) {
  Bytes beats{0x00, 0x90, 60, 100};
  for (int n = 0; n < static_cast<int>(gTimerSeconds * 2) + 10; ++n) Put(beats, {0x60, 0x90, 60, 100});
  Put(beats, {0x00, 0xFF, 0x2F, 0x00});
  Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  PutBe32(file, static_cast<std::uint32_t>(beats.size()));
  file.insert(file.end(), beats.begin(), beats.end());
  kvplatform::OwnedResource resource("MIDI", "beats", file);
  kvplatform::SetMidiOutput("recorder");
  for (auto _ : state) {
    kvplatform::ClearRecordedMidi();
    KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
    midi.Init();
    const kvplatform::Nanos start = kvplatform::Now();
    midi.Play("beats", false);
    Sleep(static_cast<std::uint32_t>(gTimerSeconds * 1000));
    midi.CleanUp();
    std::vector<double> lateUs, driftTicks;
    int beat = 0;
    for (const auto& r : kvplatform::RecordedMidi()) {
      if (r.kind != kvplatform::MidiRecord::Kind::Short) continue;
      const auto ideal = start + std::chrono::milliseconds(500 * beat++);
      const double late = std::chrono::duration<double, std::micro>(r.time - ideal).count();
      lateUs.push_back(late);
      driftTicks.push_back(late / kBudgetUs);
    }
    const Percentiles p = Of(lateUs);
    state.counters["beats"] = beat;
    state.counters["late_p50_us"] = p.p50;
    state.counters["late_p99_us"] = p.p99;
    state.counters["late_max_us"] = p.max;
    state.counters["late_max_ticks"] = p.max / kBudgetUs;
    state.counters["last_beat_ticks"] = driftTicks.empty() ? 0 : driftTicks.back();
  }
}

}  // namespace

BENCHMARK(BM_RealTimer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SongOnRealTimer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--timer_seconds=", 16) == 0) {
      gTimerSeconds = std::max(0.5, std::atof(argv[i] + 16));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
