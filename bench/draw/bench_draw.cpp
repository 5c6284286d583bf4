// Throughput of the blend kernels, in Mpixel/s, on a 640 × 480 job and a 32 × 32 sprite inside a
// 640-pixel-wide surface, for 5-5-5, 5-6-5 and 32-bit pixels. Beside each format and size run
// the closest pixman operation (ADD for the saturating add; OVER of an opaque source through a
// solid mask for the weighted blend) and a memcpy of the same bytes, the limit. A table of ratios
// closes the run.
//
// pixman is given its fastest path for the same bytes: its specialised ADD for 4-byte pixels is
// registered for a8r8g8b8 only (x8r8g8b8 takes a slower general path), so the 32-bit ADD runs on
// a8r8g8b8 images over the same memory, adding the fourth byte too. 5-5-5 pixels have no
// specialised pixman path for either operation, nor does 5-6-5 for OVER through a solid mask.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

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
    {"x8r8g8b8", 0xFF0000, 0x00FF00, 0x0000FF, 4 KV_PIXMAN(PIXMAN_x8r8g8b8)
         KV_PIXMAN(PIXMAN_a8r8g8b8)},
};

struct Size {
  const char* name;
  int w, h;
};
const Size kSizes[] = {{"640x480", 640, 480}, {"32x32", 32, 32}};

constexpr int kSurfaceWidth = 640, kSurfaceHeight = 480;

// A destination surface and a source of the job's size, random pixels (some black, for the
// colour keys).
struct Buffers {
  std::vector<std::uint8_t> dest, src;
  int destPitch, srcPitch;
  Buffers(const Format& f, const Size& s) {
    destPitch = kSurfaceWidth * f.bytes;
    srcPitch = s.w * f.bytes;
    dest.resize(std::size_t(destPitch) * kSurfaceHeight);
    src.resize(std::size_t(srcPitch) * s.h);
    std::mt19937 rng(7);
    for (auto& b : dest) b = static_cast<std::uint8_t>(rng());
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i + 4 <= src.size(); i += 4 * 7) std::memset(&src[i], 0, f.bytes);
  }
  TKorvaneBlendJob Job(const Size& s, std::uint32_t param) {
    return {dest.data(), src.data(), destPitch, srcPitch, std::uint32_t(s.w), std::uint32_t(s.h),
            param};
  }
};

struct Kernel {
  const char* name;
  TKorvaneBlendProc proc;
  std::uint32_t param;
};

// The blend table a renderer fills for the format, with the default parameters of Draw, plus
// the 4-bit weight paths of the 16-bit kernels.
std::vector<Kernel> KernelsFor(const Format& f) {
  std::vector<Kernel> k = {
      {"alphakey", GenericAlphaKey, 128}, {"addkey", GenericAddKey, 255},
      {"invsubkey", GenericInvSubKey, 255}, {"subkey", GenericSubKey, 255},
      {"addcolor", GenericAddColor, 0x806040}, {"mulcolor", GenericMulColor, 0x806040},
  };
  if (f.g == 0x03E0) {
    k.insert(k.end(), {{"alpha16", Alpha555, 128}, {"add16", Add555, 255},
                       {"invsub16", InvSub555, 255}, {"sub16", Sub555, 255},
                       {"alpha16_w200", Alpha555, 200}, {"add16_w200", Add555, 200}});
  } else if (f.g == 0x07E0) {
    k.insert(k.end(), {{"alpha16", Alpha565, 128}, {"add16", Add565, 255},
                       {"invsub16", InvSub565, 255}, {"sub16", Sub565, 255},
                       {"alpha16_w200", Alpha565, 200}, {"add16_w200", Add565, 200}});
  } else {
    k.insert(k.end(), {{"alpha", GenericAlpha, 128}, {"add", GenericAdd, 255},
                       {"invsub", GenericInvSub, 255}, {"sub", GenericSub, 255}});
  }
  return k;
}

void RunKernel(benchmark::State& state, const Format& f, const Size& s, Kernel k, bool fast) {
  SetKernelPixelFormat(f.r, f.g, f.b, f.bytes);
  kernels::SetFastPathsEnabled(fast);
  Buffers buffers(f, s);
  const TKorvaneBlendJob job = buffers.Job(s, k.param);
  for (auto _ : state) {
    k.proc(&job);
    benchmark::DoNotOptimize(buffers.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.w * s.h);
  kernels::SetFastPathsEnabled(true);
}

void RunMemcpy(benchmark::State& state, const Format& f, const Size& s) {
  Buffers buffers(f, s);
  const std::size_t row = std::size_t(s.w) * f.bytes;
  for (auto _ : state) {
    for (int y = 0; y < s.h; ++y)
      std::memcpy(buffers.dest.data() + std::size_t(y) * buffers.destPitch,
                  buffers.src.data() + std::size_t(y) * buffers.srcPitch, row);
    benchmark::DoNotOptimize(buffers.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

#ifdef KV_HAVE_PIXMAN
// op ADD: saturating add; op OVER with a solid mask of alpha a: d * (1 - a) + s * a.
void RunPixman(benchmark::State& state, const Format& f, const Size& s, pixman_op_t op,
               int alpha) {
  Buffers buffers(f, s);
  const pixman_format_code_t format = op == PIXMAN_OP_ADD ? f.pixmanAdd : f.pixman;
  pixman_image_t* dest = pixman_image_create_bits(
      format, kSurfaceWidth, kSurfaceHeight, reinterpret_cast<std::uint32_t*>(buffers.dest.data()),
      buffers.destPitch);
  pixman_image_t* src = pixman_image_create_bits(
      format, s.w, s.h, reinterpret_cast<std::uint32_t*>(buffers.src.data()), buffers.srcPitch);
  pixman_image_t* mask = nullptr;
  if (alpha >= 0) {
    const pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(alpha * 257)};
    mask = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : state) {
    pixman_image_composite32(op, src, mask, dest, 0, 0, 0, 0, 0, 0, s.w, s.h);
    benchmark::DoNotOptimize(buffers.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.w * s.h);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dest);
}
#endif

std::string Name(const Format& f, const Size& s, const std::string& what) {
  return std::string(f.name) + "/" + s.name + "/" + what;
}

void RegisterAll() {
  for (const Format& f : kFormats) {
    for (const Size& s : kSizes) {
      benchmark::RegisterBenchmark(Name(f, s, "memcpy").c_str(),
                                   [&f, &s](benchmark::State& st) { RunMemcpy(st, f, s); });
#ifdef KV_HAVE_PIXMAN
      benchmark::RegisterBenchmark(Name(f, s, "pixman_add").c_str(), [&f, &s](benchmark::State& st) {
        RunPixman(st, f, s, PIXMAN_OP_ADD, -1);
      });
      benchmark::RegisterBenchmark(Name(f, s, "pixman_over_solid128").c_str(),
                                   [&f, &s](benchmark::State& st) {
                                     RunPixman(st, f, s, PIXMAN_OP_OVER, 128);
                                   });
#endif
      for (const Kernel& k : KernelsFor(f)) {
        benchmark::RegisterBenchmark(Name(f, s, k.name).c_str(),
                                     [&f, &s, k](benchmark::State& st) { RunKernel(st, f, s, k, true); });
        benchmark::RegisterBenchmark(Name(f, s, std::string(k.name) + "_reference").c_str(),
                                     [&f, &s, k](benchmark::State& st) { RunKernel(st, f, s, k, false); });
      }
    }
  }
}

// Prints the usual table and keeps every rate for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value / 1e6;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %10s %12s %10s %12s\n", "kernel", "Mpixel/s", "vs memcpy", "pixman",
                "vs pixman");
    for (const Format& f : kFormats)
      for (const Size& s : kSizes) {
        const double limit = Rate(Name(f, s, "memcpy"));
        for (const Kernel& k : KernelsFor(f)) {
          const double mine = Rate(Name(f, s, k.name));
          if (mine == 0) continue;  // left out by --benchmark_filter
          const std::string peer = Peer(k.name);
          const double theirs = peer.empty() ? 0 : Rate(Name(f, s, peer));
          std::printf("%-34s %10.0f %11.2fx", Name(f, s, k.name).c_str(), mine,
                      limit > 0 ? mine / limit : 0.0);
          if (theirs > 0) {
            std::printf(" %10.0f %11.2fx\n", theirs, mine / theirs);
          } else {
            std::printf("\n");
          }
        }
      }
  }

 private:
  static std::string Peer(const std::string& kernel) {
    if (kernel == "add" || kernel == "add16") return "pixman_add";
    if (kernel == "alpha" || kernel == "alpha16") return "pixman_over_solid128";
    return "";
  }
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }
  std::map<std::string, double> rates_;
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
