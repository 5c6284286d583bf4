// Picture copies through the canvas against a plain memory copy of the bytes the copy reads
// (3 bytes a pixel for the card's 24-bit picture), and text drawing.
//
// Each copy benchmark runs rounds of memcpy, then the draw, the same number of times on the same
// memory, so that the machine's load falls alike on both; it reports the draw's Mpixel/s and the
// minimum and median over the rounds of the ratio of the draw's speed to the memcpy's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/common/rounds.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace {

constexpr int kWidth = 480, kHeight = 343;  // the card's picture
constexpr int kRounds = 21;

void Prepare(TBitmap& b, TPixelFormat f, int width = kWidth) {
  b.SetPixelFormat(f);
  b.SetSize(width, kHeight);
  // A picture whose pixels differ, so no conversion can take a shortcut.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x)
      b.Canvas()->SetPixel(x, y, RGB(x & 0xFF, y & 0xFF, (x * 7 + y * 3) & 0xFF));
}

using kvbench::Median;
using kvbench::Min;
using kvbench::Time;

// Rounds of memcpy of the picture's bytes and of `draw`; counters as described above. The copy's
// two buffers each begin a cache line, memcpy's fastest case: where the heap puts them would
// otherwise change its speed by a fifth from one benchmark to the next.
void AgainstMemcpy(benchmark::State& state, const std::function<void()>& draw) {
  constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 3, kLine = 64;
  std::vector<std::uint8_t> fromStore(kBytes + kLine, 1), toStore(kBytes + kLine);
  const auto lineStart = [](std::vector<std::uint8_t>& v) {
    return v.data() + (kLine - reinterpret_cast<std::uintptr_t>(v.data()) % kLine) % kLine;
  };
  std::uint8_t *from = lineStart(fromStore), *to = lineStart(toStore);
  const auto copy = [&] {
    std::memcpy(to, from, kBytes);
    benchmark::DoNotOptimize(to);
  };
  const int calls = std::clamp(static_cast<int>(2e-3 / (Time(draw, 1) + 1e-7)), 1, 10000);
  Time(copy, calls);
  std::vector<double> ratios, rates;
  for (auto _ : state) {
    const double limit = Time(copy, calls);
    const double t = Time(draw, calls);
    state.SetIterationTime(t);
    ratios.push_back(limit / t);
    rates.push_back(double(calls) * kWidth * kHeight / t / 1e6);
  }
  state.counters["Mpixel/s"] = Median(rates);
  state.counters["vs_memcpy_min"] = Min(ratios);
  state.counters["vs_memcpy_med"] = Median(ratios);
}

void BM_DrawSameFormat(benchmark::State& state) {
  TBitmap from, to;
  Prepare(from, pf24bit);
  Prepare(to, pf24bit);
  AgainstMemcpy(state, [&] { to.Canvas()->Draw(0, 0, &from); });
}

// A 24-bit picture onto a canvas of the format given as the first argument, as wide as the
// picture (its rows stored back to back on both sides, so the draw converts them as one run) or,
// with a second argument of 1, 640 pixels wide (the rows apart, as on a window's back buffer).
void BM_DrawConverting(benchmark::State& state) {
  TBitmap from, to;
  Prepare(from, pf24bit);
  Prepare(to, static_cast<TPixelFormat>(state.range(0)), state.range(1) ? 640 : kWidth);
  AgainstMemcpy(state, [&] { to.Canvas()->Draw(0, 0, &from); });
}

void BM_TextOut(benchmark::State& state) {
  TBitmap to;
  Prepare(to, pf32bit);
  TCanvas& c = *to.Canvas();
  c.Brush()->SetStyle(bsClear);
  c.Font()->SetName("ＭＳ Ｐ明朝");
  c.Font()->SetSize(27);
  for (auto _ : state) c.TextOut(10, 10, "だから手間が掛かってます");
}

}  // namespace

BENCHMARK(BM_DrawSameFormat)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawConverting)
    ->ArgsProduct({{pf32bit, pf16bit, pf15bit}, {0, 1}})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextOut);
BENCHMARK_MAIN();
