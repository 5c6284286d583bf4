// Picture copies through the canvas against a plain memory copy of the same bytes (the
// physical limit), and text drawing, run side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace {

constexpr int kWidth = 480, kHeight = 343;  // the card's picture

void Prepare(TBitmap& b, TPixelFormat f) {
  b.SetPixelFormat(f);
  b.SetSize(kWidth, kHeight);
  b.Canvas()->Brush()->SetColor(RGB(117, 222, 173));
  b.Canvas()->FillRect(TRect(0, 0, kWidth, kHeight));
}

void BM_MemcpyPicture(benchmark::State& state) {
  std::vector<std::uint8_t> from(kWidth * kHeight * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(from.size()));
}

void BM_DrawSameFormat(benchmark::State& state) {
  TBitmap from, to;
  Prepare(from, pf24bit);
  Prepare(to, pf24bit);
  for (auto _ : state) to.Canvas()->Draw(0, 0, &from);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

void BM_DrawConverting(benchmark::State& state) {
  TBitmap from, to;
  Prepare(from, pf24bit);
  Prepare(to, static_cast<TPixelFormat>(state.range(0)));
  for (auto _ : state) to.Canvas()->Draw(0, 0, &from);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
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

BENCHMARK(BM_MemcpyPicture);
BENCHMARK(BM_DrawSameFormat);
BENCHMARK(BM_DrawConverting)->Arg(pf32bit)->Arg(pf16bit)->Arg(pf15bit);
BENCHMARK(BM_TextOut);
BENCHMARK_MAIN();
