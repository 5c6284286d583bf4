// The sequencer against its time budget: the cost of one tick on a dense song (64 tracks, about
// a thousand events a tick) as a share of the 10 ms period, beside a peer in the same run that
// only walks the same event bytes (the floor for any sequencer reading this song); and the real
// periodic timer over a long run: tick count against the clock, lateness of ticks and events.
//
//   bench_midi [--timer_seconds=N] [benchmark flags]     (N defaults to 60)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "korvane/midi/fast_tick.h"
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/mmtimer.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr double kBudgetUs = 10000.0;
double gTimerSeconds = 60;

void Put(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
void PutBe32(Bytes& b, std::uint32_t v) {
  Put(b, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

struct DenseSong {
  Bytes file;
  std::vector<Bytes> tracks;  // the event bytes of each track, as in the file
};

// 64 tracks at 95 BPM and 960 ticks a beat; every track has an event on every MIDI tick
// (running-status note-ons and -offs, a controller now and then), so each 10 ms tick plays
// 64 × 15 or 16 events. About a minute long; it loops.
const DenseSong& Dense() {
  static const DenseSong song = [] {
    DenseSong s;
    s.file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 64, 0x03, 0xC0};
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
      Put(s.file, {'M', 'T', 'r', 'k'});
      PutBe32(s.file, static_cast<std::uint32_t>(events.size()));
      s.file.insert(s.file.end(), events.begin(), events.end());
      s.tracks.push_back(std::move(events));
    }
    return s;
  }();
  return song;
}

// Drives the scheduler directly, one tick per call, as the timer would.
class TickDriver : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  TickDriver() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::SmfPlay;
};

// The peer: the same time-to-ticks arithmetic and a walk over the same bytes (deltas, status
// bytes, data bytes, meta bodies, loops at the end), adding up the data bytes instead of
// sending them. No dispatch, no output, no state beyond a position per track. It asks for each
// track's next bytes ahead, as the tick does, so that both wait for memory alike.
class EventWalker {
 public:
  explicit EventWalker(const std::vector<Bytes>& tracks) : tracks_(tracks), at_(tracks.size()) {}

  void Tick() {
    const std::uint32_t msPerBeat = 60000u / tempo_;
    remainder_ += 960u * 10u;
    const std::uint32_t ticks = remainder_ / msPerBeat;
    remainder_ %= msPerBeat;
    for (std::size_t i = 0; i < tracks_.size(); ++i) __builtin_prefetch(tracks_[i].data() + at_[i].pos);
    for (std::size_t i = 0; i < tracks_.size(); ++i) Walk(tracks_[i], at_[i], ticks);
    benchmark::DoNotOptimize(sum_);
  }

 private:
  struct Place {
    std::uint32_t pos = 0, elapsed = 0;
    std::uint8_t status = 0;
  };

  static std::uint32_t Vlq(const Bytes& d, std::uint32_t& p) {
    std::uint32_t v = 0;
    while (p < d.size()) {
      const std::uint8_t b = d[p++];
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  }

  void Walk(const Bytes& d, Place& at, std::uint32_t ticks) {
    at.elapsed += ticks;
    for (;;) {
      if (at.pos >= d.size()) at = Place{};  // the song loops
      std::uint32_t p = at.pos;
      const std::uint32_t delta = Vlq(d, p);
      if (delta > at.elapsed) return;
      at.elapsed -= delta;
      if (d[p] == 0xFF) {
        const std::uint8_t type = d[p + 1];
        p += 2;
        const std::uint32_t length = Vlq(d, p);
        if (type == 0x51) tempo_ = 60000000u / (std::uint32_t{d[p]} << 16 | std::uint32_t{d[p + 1]} << 8 | d[p + 2]);
        p += length;
      } else {
        if (d[p] & 0x80) at.status = d[p++];
        const std::uint8_t kind = at.status & 0xF0;
        sum_ += d[p++];
        if (kind != 0xC0 && kind != 0xD0) sum_ += d[p++];
      }
      at.pos = p;
    }
  }

  const std::vector<Bytes>& tracks_;
  std::vector<Place> at_;
  std::uint32_t tempo_ = 120, remainder_ = 0;
  std::uint64_t sum_ = 0;
};

struct Percentiles {
  double p50, p99, p999, max;
};
Percentiles Of(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  auto at = [&](std::size_t perMille) { return v[std::min(v.size() - 1, v.size() * perMille / 1000)]; };
  return {at(500), at(990), at(999), v.back()};
}

// Microseconds that `f` takes; `preempted` counts calls during which the thread was switched out.
template <typename F>
double TimeUs(F&& f, int& preempted) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  const auto t0 = Clock::now();
  f();
  const auto t1 = Clock::now();
  getrusage(RUSAGE_THREAD, &after);
  if (after.ru_nivcsw != before.ru_nivcsw || after.ru_nvcsw != before.ru_nvcsw) ++preempted;
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

enum class Output { Null, Synth };

// Arg 0: the output (0 null, 1 soft synth). Arg 1: paced (1: a tick every 10 ms as the timer
// would, the peer 5 ms later, so that both start from caches the rest of the machine has had
// time to cool, and the synth's audio thread renders alongside as in a program) or back to back
// (0). Arg 2: the fast path on (1) or only the general steps (0). The time column is the
// tick's mean.
void BM_DenseTick(benchmark::State& state) {
  const DenseSong& song = Dense();
  const bool synth = state.range(0) == 1;
  const bool paced = state.range(1) == 1;
  KorvaneMidiSystem::SetFastTickEnabled(state.range(2) == 1);
  kvplatform::OwnedResource resource("MIDI", "dense", song.file);
  kvplatform::SetMidiOutput(synth ? "synth" : "null");
  TickDriver midi;
  midi.Init();
  midi.Load("dense");
  midi.Reset(true);
  EventWalker peer(song.tracks);

  const double loadBefore = LoadAverage();
  std::vector<double> tickUs, peerUs;
  tickUs.reserve(static_cast<std::size_t>(state.max_iterations));
  peerUs.reserve(static_cast<std::size_t>(state.max_iterations));
  int preempted = 0, peerPreempted = 0;
  auto next = Clock::now();
  for (auto _ : state) {
    if (paced) std::this_thread::sleep_until(next += std::chrono::milliseconds(5));
    const double us = TimeUs([&] { midi.SmfPlay(); }, preempted);
    if (paced) std::this_thread::sleep_until(next += std::chrono::milliseconds(5));
    peerUs.push_back(TimeUs([&] { peer.Tick(); }, peerPreempted));
    tickUs.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  midi.CleanUp();
  KorvaneMidiSystem::SetFastTickEnabled(true);

  const Percentiles p = Of(tickUs), q = Of(peerUs);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.counters["p999_us"] = p.p999;
  state.counters["max_us"] = p.max;
  state.counters["peer_p50_us"] = q.p50;
  state.counters["peer_p99_us"] = q.p99;
  state.counters["peer_p999_us"] = q.p999;
  state.counters["peer_max_us"] = q.max;
  state.counters["p50_x_peer"] = p.p50 / q.p50;
  state.counters["p99_of_budget"] = p.p99 / kBudgetUs;
  state.counters["max_of_budget"] = p.max / kBudgetUs;
  state.counters["preempted"] = preempted;
  state.counters["peer_preempted"] = peerPreempted;
  state.counters["load1"] = std::max(loadBefore, LoadAverage());
  state.counters["cpus"] = std::thread::hardware_concurrency();
  state.SetLabel(std::string(synth ? "soft synth" : "null output") + (paced ? ", paced" : ", back to back") +
                 (state.range(2) == 1 ? "" : ", general steps only"));
}
BENCHMARK(BM_DenseTick)->Args({0, 0, 1})->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)->Args({0, 0, 0})->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)->Args({0, 1, 1})->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)->Args({1, 1, 1})->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
