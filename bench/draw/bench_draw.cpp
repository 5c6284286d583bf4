// Throughput of the blend kernels on a 640 × 480 job, a 32 × 32 sprite and a 12 × 12 one (rows
// narrower than one vector) inside a wider surface, for 5-5-5, 5-6-5 and 32-bit pixels, as ratios
// against yardsticks measured in the same rounds: a memcpy of the same rows (the physical limit)
// and, where one exists, the closest pixman operation (ADD for the saturating add, ADD through a
// solid mask for the add by a weight, OVER of an opaque source through a solid mask for the blend
// by a weight).
//
// Each benchmark is one kernel at one weight. Every round runs the memcpy, then pixman, then the
// kernel, each for the same number of calls on the same memory, so that the machine's load and
// the caches fall alike on all of them; the ratio of the kernel's rate to each yardstick's is
// taken per round, and the minimum and median over the rounds are reported. A table of the
// ratios closes the run.
//
// Alignment: the surface's rows are 64-byte aligned; the "@1" cases start the destination one
// pixel in and the source three pixels in, so no row of either is aligned to a vector.
//
// Beside the ratios the table gives the memcpy's traffic in GB/s (source read, destination read
// and written), the bandwidth the kernels have for the same bytes.
//
// pixman is given its fastest path for the same bytes: its specialised ADD for 4-byte pixels is
// registered for a8r8g8b8 only (x8r8g8b8 takes a slower general path), so the 32-bit ADD runs on
// a8r8g8b8 images over the same memory, adding the fourth byte too. 5-5-5 pixels have no
// specialised pixman path for either operation, nor does 5-6-5 for OVER through a solid mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/common/rounds.h"
#include "korvane/draw/kernels/fastpath.h"
#include "korvane/draw/kernels/kvblend.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define KV_HAVE_PIXMAN 1
#endif

namespace {

using namespace KorvaneDrawSystem;

struct Format {
  const char* name;
  std::uint32_t r, g, b;
  int bytes;
#ifdef KV_HAVE_PIXMAN
  pixman_format_code_t pixman;
  pixman_format_code_t pixmanAdd;  // the same bytes in the format of pixman's fastest ADD
#endif
};

#ifdef KV_HAVE_PIXMAN
#define KV_PIXMAN(x) , x
#else
#define KV_PIXMAN(x)
#endif

const Format kFormats[] = {
    {"x1r5g5b5", 0x7C00, 0x03E0, 0x001F, 2 KV_PIXMAN(PIXMAN_x1r5g5b5) KV_PIXMAN(PIXMAN_x1r5g5b5)},
    {"r5g6b5", 0xF800, 0x07E0, 0x001F, 2 KV_PIXMAN(PIXMAN_r5g6b5) KV_PIXMAN(PIXMAN_r5g6b5)},
    {"x8r8g8b8", 0xFF0000, 0x00FF00, 0x0000FF,
     4 KV_PIXMAN(PIXMAN_x8r8g8b8) KV_PIXMAN(PIXMAN_a8r8g8b8)},
};

struct Size {
  const char* name;
  int w, h;
};
const Size kSizes[] = {{"640x480", 640, 480}, {"32x32", 32, 32}, {"12x12", 12, 12}};

// Room for the misaligned cases; 656 pixels of 4 bytes is a multiple of 64 bytes.
constexpr int kSurfaceWidth = 656, kSurfaceHeight = 480;
constexpr int kRounds = 21;

// What a kernel is measured against in pixman: none, ADD, or OVER through a solid mask.
enum class Peer { None, Add, Over };

struct Kernel {
  std::string name;
  TKorvaneBlendProc proc;
  std::uint32_t param;
  Peer peer;
  int destOffset = 0, srcOffset = 0;  // pixels
};

// The blend table a renderer fills for the format, with the default parameters of Draw, and the
// same kernels at other weights.
std::vector<Kernel> KernelsFor(const Format& f) {
  std::vector<Kernel> k = {
      {"alphakey", GenericAlphaKey, 128, Peer::None},
      {"addkey", GenericAddKey, 255, Peer::None},
      {"invsubkey", GenericInvSubKey, 255, Peer::None},
      {"subkey", GenericSubKey, 255, Peer::None},
      {"addcolor", GenericAddColor, 0x806040, Peer::None},
      {"mulcolor", GenericMulColor, 0x806040, Peer::None},
  };
  struct Four {
    TKorvaneBlendProc alpha, add, invsub, sub;
    const char* suffix;
  };
  const Four four = f.g == 0x03E0   ? Four{Alpha555, Add555, InvSub555, Sub555, "16"}
                    : f.g == 0x07E0 ? Four{Alpha565, Add565, InvSub565, Sub565, "16"}
                                    : Four{GenericAlpha, GenericAdd, GenericInvSub, GenericSub, ""};
  const std::string s = four.suffix;
  // 200 as a general weight; 15 and 240 are the dearest for the 16-bit kernels, whose cost
  // follows the weight's top four bits (none set, all set).
  for (std::uint32_t w : {0u, 15u, 200u, 240u}) {
    const std::string tag = w ? "_w" + std::to_string(w) : "";
    k.push_back({"alpha" + s + tag, four.alpha, w ? w : 128, Peer::Over});
    k.push_back({"add" + s + tag, four.add, w ? w : 255, Peer::Add});
    k.push_back({"invsub" + s + tag, four.invsub, w ? w : 255, Peer::None});
    k.push_back({"sub" + s + tag, four.sub, w ? w : 255, Peer::None});
  }
  if (f.bytes == 4) {
    for (const char* name : {"add", "alpha_w200"}) {
      Kernel m = *std::find_if(k.begin(), k.end(), [&](const Kernel& x) { return x.name == name; });
      m.name += "@1";
      m.destOffset = 1;
      m.srcOffset = 3;
      k.push_back(m);
    }
  }
  return k;
}

// A destination surface and a source a little wider than the job, random pixels (some black,
// for the colour keys), rows 64-byte aligned. Both live in one block, the source starting half
// a page away from the destination's page offset: where the two fell by chance at nearly the
// same offset within a 4 KB page, every load of the source waited on the stores to the
// destination before it (the processor matches addresses by their low 12 bits), and a kernel's
// figure changed from run to run with the heap's layout.
struct Buffers {
  std::vector<std::uint8_t> store;
  std::uint8_t *dest, *src;
  int destPitch, srcPitch;
  Buffers(const Format& f, const Size& s) {
    destPitch = kSurfaceWidth * f.bytes;
    srcPitch = (s.w + 16) * f.bytes;
    const std::size_t destBytes = std::size_t(destPitch) * kSurfaceHeight;
    const std::size_t srcBytes = std::size_t(srcPitch) * s.h;
    const std::size_t srcAt = (destBytes + 4095) / 4096 * 4096 + 2048;
    store.resize(srcAt + srcBytes + 4096);
    const auto at = reinterpret_cast<std::uintptr_t>(store.data());
    dest = store.data() + ((4096 - at % 4096) % 4096);
    src = dest + srcAt;
    std::mt19937 rng(7);
    for (auto& b : store) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i + 4 <= srcBytes; i += 4 * 7) std::memset(src + i, 0, f.bytes);
  }
};

using kvbench::Median;
using kvbench::Min;
using kvbench::Time;

void RunCase(benchmark::State& state, const Format& f, const Size& s, const Kernel& k) {
  SetKernelPixelFormat(f.r, f.g, f.b, f.bytes);
  Buffers b(f, s);
  std::uint8_t* dest = b.dest + k.destOffset * f.bytes;
  const std::uint8_t* src = b.src + k.srcOffset * f.bytes;
  const TKorvaneBlendJob job{
      dest, src, b.destPitch, b.srcPitch, std::uint32_t(s.w), std::uint32_t(s.h), k.param};
  const std::size_t row = std::size_t(s.w) * f.bytes;
  std::vector<std::pair<std::string, std::function<void()>>> peers;
  peers.emplace_back("memcpy", [&] {
    for (int y = 0; y < s.h; ++y)
      std::memcpy(dest + std::size_t(y) * b.destPitch, src + std::size_t(y) * b.srcPitch, row);
  });
#ifdef KV_HAVE_PIXMAN
  pixman_image_t *pd = nullptr, *ps = nullptr, *pm = nullptr;
  if (k.peer != Peer::None) {
    const pixman_format_code_t format = k.peer == Peer::Add ? f.pixmanAdd : f.pixman;
    pd = pixman_image_create_bits(format, kSurfaceWidth, kSurfaceHeight,
                                  reinterpret_cast<std::uint32_t*>(b.dest), b.destPitch);
    ps = pixman_image_create_bits(format, s.w + 16, s.h, reinterpret_cast<std::uint32_t*>(b.src),
                                  b.srcPitch);
    const bool masked = k.peer == Peer::Over || k.param != 255;
    if (masked) {
      const std::uint32_t a = std::min<std::uint32_t>(k.param, 255);
      const pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(a * 257)};
      pm = pixman_image_create_solid_fill(&c);
    }
    const pixman_op_t op = k.peer == Peer::Add ? PIXMAN_OP_ADD : PIXMAN_OP_OVER;
    peers.emplace_back("pixman", [=, &k] {
      pixman_image_composite32(op, ps, pm, pd, k.srcOffset, 0, 0, 0, k.destOffset, 0, s.w, s.h);
    });
  }
#endif
  const auto ours = [&] { k.proc(&job); };

  // As many calls a round as fill about 2 ms.
  const double once = Time(ours, 1) + 1e-7;
  const int calls = std::clamp(static_cast<int>(2e-3 / once), 1, 100000);
  for (auto& p : peers) Time(p.second, calls);  // warm the caches and the code
  std::vector<double> rates, memcpyRates;
  std::map<std::string, std::vector<double>> ratios;
  for (auto _ : state) {
    std::map<std::string, double> seconds;
    for (auto& p : peers) seconds[p.first] = Time(p.second, calls);
    const double t = Time(ours, calls);
    state.SetIterationTime(t);
    rates.push_back(double(calls) * s.w * s.h / t / 1e6);
    for (auto& [name, peerSeconds] : seconds) ratios[name].push_back(peerSeconds / t);
    memcpyRates.push_back(double(calls) * s.w * s.h / seconds["memcpy"]);
  }
  state.counters["Mpixel/s"] = Median(rates);
  // The memory traffic of the memcpy, which is that of the kernel too: the source read, the
  // destination read (for ownership) and written.
  state.counters["memcpy_GB/s"] = Median(memcpyRates) * 3 * f.bytes / 1e9;
  for (auto& [name, r] : ratios) {
    state.counters["vs_" + name + "_min"] = Min(r);
    state.counters["vs_" + name + "_med"] = Median(r);
  }
#ifdef KV_HAVE_PIXMAN
  if (pm) pixman_image_unref(pm);
  if (ps) pixman_image_unref(ps);
  if (pd) pixman_image_unref(pd);
#endif
}

std::string Name(const Format& f, const Size& s, const std::string& what) {
  return std::string(f.name) + "/" + s.name + "/" + what;
}

void RegisterAll() {
  for (const Format& f : kFormats)
    for (const Size& s : kSizes)
      for (const Kernel& k : KernelsFor(f))
        benchmark::RegisterBenchmark(Name(f, s, k.name).c_str(),
                                     [&f, &s, k](benchmark::State& st) { RunCase(st, f, s, k); })
            ->Iterations(kRounds)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
}

// Prints the usual table and then the ratios, one line a kernel.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      Line line{r.run_name.function_name};
      auto get = [&](const char* name) {
        auto it = r.counters.find(name);
        return it == r.counters.end() ? 0.0 : it->second.value;
      };
      line.rate = get("Mpixel/s");
      line.memcpyMin = get("vs_memcpy_min");
      line.memcpyMed = get("vs_memcpy_med");
      line.pixmanMin = get("vs_pixman_min");
      line.pixmanMed = get("vs_pixman_med");
      line.bandwidth = get("memcpy_GB/s");
      lines_.push_back(line);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratios per round, minimum / median of %d rounds (higher is faster)\n", kRounds);
    std::printf("%-30s %9s %12s %17s %17s\n", "kernel", "Mpixel/s", "memcpy GB/s", "vs memcpy",
                "vs pixman");
    for (const Line& l : lines_) {
      std::printf("%-30s %9.0f %12.1f %8.2f /%6.2f", l.name.c_str(), l.rate, l.bandwidth,
                  l.memcpyMin, l.memcpyMed);
      if (l.pixmanMed > 0) std::printf(" %8.2f /%6.2f", l.pixmanMin, l.pixmanMed);
      std::printf("\n");
    }
  }

 private:
  struct Line {
    std::string name;
    double rate = 0, bandwidth = 0, memcpyMin = 0, memcpyMed = 0, pixmanMin = 0, pixmanMed = 0;
  };
  std::vector<Line> lines_;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef KV_HAVE_PIXMAN
  // pixman reads this when it loads: its figures would then not be those of its fast paths.
  if (const char* disabled = std::getenv("PIXMAN_DISABLE"))
    std::fprintf(stderr, "warning: PIXMAN_DISABLE=%s switches pixman's fast paths off\n", disabled);
#endif
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
