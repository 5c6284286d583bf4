// The sequencer against its time budget: the cost of one tick on a dense song (64 tracks, about
// a thousand events a tick) as a share of the 10 ms period, beside a peer in the same run that
// only walks the same event bytes (the floor for any sequencer reading this song); and the real
// periodic timer over a long run beside a plain clock_nanosleep loop at the same priority:
// tick count against the clock, lateness of ticks against their own grid, lateness of events.
//
//   bench_midi [--timer_seconds=N] [benchmark flags]     (N defaults to 60)
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/midi/dense_song.h"
#include "korvane/midi/fast_tick.h"
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/mmtimer.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"

namespace {

using namespace bench_midi;
using Clock = std::chrono::steady_clock;
constexpr double kBudgetUs = 10000.0;
double gTimerSeconds = 60;

// Drives the scheduler directly, one tick per call, as the timer would.
class TickDriver : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  TickDriver() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::SmfPlay;
};

struct Percentiles {
  double p50, p99, p999, max;
};
Percentiles Of(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  auto at = [&](std::size_t perMille) {
    return v[std::min(v.size() - 1, v.size() * perMille / 1000)];
  };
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
  state.SetLabel(std::string(synth ? "soft synth" : "null output") +
                 (paced ? ", paced" : ", back to back") +
                 (state.range(2) == 1 ? "" : ", general steps only"));
}
BENCHMARK(BM_DenseTick)
    ->Args({0, 0, 1})
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)
    ->Args({0, 0, 0})
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)
    ->Args({0, 1, 1})
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTick)
    ->Args({1, 1, 1})
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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

// Lateness of each tick against the grid origin + k × period. A timer's grid starts inside the
// timer (its thread reads the clock once it runs), which no caller sees; every tick comes at or
// after its place, so the earliest tick marks the grid: origin + k × period ≤ t_k for all k, and
// the origin is taken as the largest value that allows, min over k of (t_k − k × period). That
// measures lateness from the best tick, so it reads low by the best tick's own lateness; the peer
// below shows that amount (late_true_*: from the grid the peer itself set).
std::vector<double> LatenessUs(const std::vector<kvplatform::Nanos>& times,
                               std::chrono::milliseconds period) {
  if (times.empty()) return {};
  kvplatform::Nanos origin = times[0] - period;
  for (std::size_t k = 0; k < times.size(); ++k)
    origin = std::min(origin, times[k] - period * static_cast<std::int64_t>(k + 1));
  std::vector<double> late;
  for (std::size_t k = 0; k < times.size(); ++k)
    late.push_back(std::chrono::duration<double, std::micro>(
                       times[k] - origin - period * static_cast<std::int64_t>(k + 1))
                       .count());
  return late;
}

// The peer: a thread at the priority the timer asks for (real time when allowed) sleeping with
// clock_nanosleep to absolute deadlines on its own 10 ms grid, reading the clock as it wakes.
struct SleepLoop {
  std::vector<kvplatform::Nanos> times;
  kvplatform::Nanos origin{};
  std::atomic<bool> stop{false};
  std::thread thread;

  void Start(std::size_t capacity) {
    times.reserve(capacity);
    thread = std::thread([this, capacity] {
      sched_param param{};
      param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      timespec next{};
      clock_gettime(CLOCK_MONOTONIC, &next);
      origin = std::chrono::seconds(next.tv_sec) + kvplatform::Nanos(next.tv_nsec);
      while (!stop.load(std::memory_order_relaxed) && times.size() < capacity) {
        next.tv_nsec += 10'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
          next.tv_nsec -= 1'000'000'000;
          ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        times.push_back(kvplatform::Now());
      }
    });
  }
  void Stop() {
    stop.store(true);
    thread.join();
  }
};

// The bare periodic timer beside the sleep loop, both running at once: does the tick count keep
// up with the clock, and how late is each tick against its own grid? Ratios are ours over the
// peer's.
void BM_RealTimer(benchmark::State& state) {
  for (auto _ : state) {
    TickLog log;
    const std::size_t capacity = static_cast<std::size_t>(gTimerSeconds * 100) + 1000;
    log.times.resize(capacity);
    SleepLoop peer;
    peer.Start(capacity);
    const kvplatform::Nanos start = kvplatform::Now();
    const UINT id =
        timeSetEvent(10, 5, RecordTick, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    Sleep(static_cast<std::uint32_t>(gTimerSeconds * 1000));
    const kvplatform::Nanos end = kvplatform::Now();
    timeKillEvent(id);
    peer.Stop();
    const std::size_t n = std::min(log.count.load(std::memory_order_acquire), log.times.size());
    log.times.resize(n);
    // Ticks there should have been by the last one, against ticks there were: a skipped or an
    // extra tick shows as ±1 whatever the lateness of the last.
    const double expected =
        n == 0 ? 0
               : std::round(
                     std::chrono::duration<double, std::milli>(log.times[n - 1] - start).count() /
                     10.0);
    const Percentiles p = Of(LatenessUs(log.times, std::chrono::milliseconds(10)));
    const Percentiles q = Of(LatenessUs(peer.times, std::chrono::milliseconds(10)));
    std::vector<double> peerTrue;
    for (std::size_t k = 0; k < peer.times.size(); ++k)
      peerTrue.push_back(std::chrono::duration<double, std::micro>(
                             peer.times[k] - peer.origin - std::chrono::milliseconds(10 * (k + 1)))
                             .count());
    const Percentiles t = Of(peerTrue);
    state.counters["ticks"] = static_cast<double>(n);
    state.counters["drift_ticks"] = static_cast<double>(n) - expected;
    state.counters["clock_s"] = std::chrono::duration<double>(end - start).count();
    state.counters["late_p50_us"] = p.p50;
    state.counters["late_p99_us"] = p.p99;
    state.counters["late_max_us"] = p.max;
    state.counters["peer_late_p50_us"] = q.p50;
    state.counters["peer_late_p99_us"] = q.p99;
    state.counters["peer_late_max_us"] = q.max;
    state.counters["peer_late_true_p50_us"] = t.p50;
    state.counters["p50_x_peer"] = q.p50 > 0 ? p.p50 / q.p50 : 0;
    state.counters["p99_x_peer"] = q.p99 > 0 ? p.p99 / q.p99 : 0;
    state.counters["max_x_peer"] = q.max > 0 ? p.max / q.max : 0;
    state.counters["late_max_of_period"] = p.max / kBudgetUs;
    state.counters["load1"] = LoadAverage();
  }
}

// The whole sequencer on the real timer: a beat every 500 ms (120 BPM). Each beat may go out up
// to one tick after its time by design; anything beyond that is drift or lateness.
void BM_SongOnRealTimer(benchmark::State& state) {
  Bytes beats{0x00, 0x90, 60, 100};
  for (int n = 0; n < static_cast<int>(gTimerSeconds * 2) + 10; ++n)
    Put(beats, {0x60, 0x90, 60, 100});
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
