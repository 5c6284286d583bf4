// The blend kernels: known per-pixel results, the rules shared by every kernel, and the vector
// forms against the reference forms on random data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korvane/draw/kernels/fastpath.h"
#include "korvane/draw/kernels/kvblend.h"
#include "platform/core/cpu.h"
#include "platform/core/diagnostics.h"

namespace KorvaneDrawSystem {
namespace {

using kernels::KernelId;

// Each case sets a pixel format, describes a rectangle in a TKorvaneBlendJob, runs a kernel on it
// and compares the destination bytes with a fixed value or with the reference kernel's output. The
// format, the fast-path switch and the disabled sets are state shared by the whole process. A test
// therefore sets the format before it runs a kernel, and one that changes a switch puts it back at
// the end. Comparisons of vector forms start both kernels from equal copies of one destination and
// look at the whole buffer, so bytes outside the rectangle count too.
struct Format {
  std::uint32_t r, g, b;
  int step;
};
constexpr Format kRgb555{0x7C00, 0x03E0, 0x001F, 2};
constexpr Format kRgb565{0xF800, 0x07E0, 0x001F, 2};
constexpr Format kXrgb{0xFF0000, 0x00FF00, 0x0000FF, 4};
constexpr Format kXbgr{0x0000FF, 0x00FF00, 0xFF0000, 4};
constexpr Format kRgb24{0xFF0000, 0x00FF00, 0x0000FF, 3};

// Sets the shared format that the generic kernels work from. It stays in force until the next
// call, so a test must not rely on what an earlier one left.
void Use(const Format& f) { SetKernelPixelFormat(f.r, f.g, f.b, f.step); }

// Runs one kernel on a single pixel and returns the new destination pixel.
std::uint32_t OnePixel(TKorvaneBlendProc kernel, const Format& f, std::uint32_t d, std::uint32_t s,
                       std::uint32_t param) {
  // The format has to be in place before the kernel runs, because the job itself carries no masks
  // or pixel size.
  Use(f);
  std::uint8_t dest[4], src[4];
  std::memcpy(dest, &d, 4);
  std::memcpy(src, &s, 4);
  TKorvaneBlendJob job{dest, src, 4, 4, 1, 1, param};
  kernel(&job);
  std::uint32_t r = 0;
  // Only the bytes of one pixel are read back, so the unused high bytes of the result are zero. A
  // 32-bit pixel comes back whole, which lets a case check that the top byte of 0xAB000000
  // survives.
  std::memcpy(&r, dest, f.step);
  return r;
}

// One row of the table: the kernel runs on a single pixel, and expected holds the full destination
// pixel, with bits outside the colour masks included.
struct KnownCase {
  const char* what;
  TKorvaneBlendProc kernel;
  Format format;
  std::uint32_t dest, src, param, expected;
};

TEST(BlendKernels, KnownResults) {
  // The expected values pin down the rounding. In the 8-bit channels a weight of 255 does not give
  // the full source: GenericAdd turns 0x30 into 0x2F, and 0x10 + 0x2F = 0x3F. On the 4-bit path
  // each part is truncated before the sum, so Alpha555 at 255 gives white as 15 + 7 + 3 + 1 = 26
  // of 31 in each channel, which is 0x6B5A.
  const KnownCase cases[] = {
      {"5-5-5 alpha 128 white over black", Alpha555, kRgb555, 0, 0x7FFF, 128, 0x3DEF},
      {"5-6-5 alpha 128 white over black", Alpha565, kRgb565, 0, 0xFFFF, 128, 0x7BEF},
      {"generic alpha 128 on 5-6-5", GenericAlpha, kRgb565, 0, 0xFFFF, 128, 0x7BEF},
      {"5-6-5 add 255 black onto white", Add565, kRgb565, 0xFFFF, 0, 255, 0xF7DE},
      {"5-5-5 add 255 red onto red", Add555, kRgb555, 0x7C00, 0x7C00, 255, 0xFC00},
      {"5-5-5 sub 255 white minus white", Sub555, kRgb555, 0x7FFF, 0x7FFF, 255, 0x8420},
      {"5-6-5 sub 255 white minus white", Sub565, kRgb565, 0xFFFF, 0xFFFF, 255, 0x0821},
      {"5-5-5 alpha 255 (4-bit path)", Alpha555, kRgb555, 0, 0x7FFF, 255, 0x6B5A},
      {"5-5-5 alpha 0 keeps 15/16 of black", Alpha555, kRgb555, 0, 0x7FFF, 0, 0},
      {"5-5-5 invsub 255 white source: the 16-bit complement sets the top bit", InvSub555, kRgb555,
       0x7FFF, 0x7FFF, 255, 0xFFFF},
      {"5-6-5 invsub 255 black source clears", InvSub565, kRgb565, 0xFFFF, 0, 255, 0x0821},
      {"5-6-5 add 128 (4-bit path) white onto black", Add565, kRgb565, 0, 0xFFFF, 128, 0x73CE},
      // 4-bit paths of the subtracts: weight 1/2 of white, and 1/4 + 1/8 + 1/16 of white added
      // to a black source before its complement is taken.
      {"5-6-5 sub 128 (4-bit path) white minus white", Sub565, kRgb565, 0xFFFF, 0xFFFF, 128,
       0x8C31},
      {"5-5-5 invsub 128 (4-bit path) black source from white", InvSub555, kRgb555, 0x7FFF, 0, 128,
       0xAD6B},
      {"generic alpha 128 on 32-bit keeps the top byte", GenericAlpha, kXrgb, 0xAB000000,
       0x00FFFFFF, 128, 0xAB7F7F7F},
      {"generic add saturates per channel", GenericAdd, kXrgb, 0x00F01000, 0x00203040, 255,
       0x00FF3F3F},
      {"generic sub stops at zero", GenericSub, kXrgb, 0x00102030, 0x00204010, 255, 0x00000021},
      {"generic invsub by white leaves dest", GenericInvSub, kXrgb, 0x00123456, 0x00FFFFFF, 255,
       0x00123456},
      {"generic addcolor 0 copies the source", GenericAddColor, kXrgb, 0x55AAAAAA, 0x00123456, 0,
       0x55123456},
      {"generic addcolor 255 adds full blue", GenericAddColor, kXrgb, 0, 0x00101010, 255,
       0x001010FF},
      {"generic mulcolor white", GenericMulColor, kXrgb, 0, 0x00FF8001, 0xFFFFFF, 0x00FE7F00},
      {"generic alpha on 24-bit", GenericAlpha, kRgb24, 0x000000, 0xFFFFFF, 128, 0x7F7F7F},
  };
  for (const KnownCase& c : cases) {
    // The same numbers must come out with the fast paths off and on, so a changed rounding in
    // either form shows here against a constant and not just as a difference between the two.
    for (bool fast : {false, true}) {
      kernels::SetFastPathsEnabled(fast);
      EXPECT_EQ(OnePixel(c.kernel, c.format, c.dest, c.src, c.param), c.expected)
          << c.what << (fast ? " (fast paths on)" : " (reference)");
    }
  }
  // The switch outlives the test, so it is left on for the tests that need an active vector form.
  kernels::SetFastPathsEnabled(true);
}

// Kernels that treat a black source pixel as transparent. The two tint kernels belong here as
// well, though their names carry no Key.
const TKorvaneBlendProc kKeyed[] = {GenericAlphaKey, GenericAddKey,   GenericInvSubKey,
                                    GenericSubKey,   GenericAddColor, GenericMulColor};
// Generic kernels only: they take any masks and pixel size, so one list serves several formats.
// The 5-5-5 and 5-6-5 kernels are named separately where a test needs them.
const TKorvaneBlendProc kAllKernels[] = {
    GenericAlpha,     GenericAlphaKey, GenericAdd,    GenericAddKey,   GenericInvSub,
    GenericInvSubKey, GenericSub,      GenericSubKey, GenericAddColor, GenericMulColor};

TEST(BlendKernels, KeyedKernelsSkipBlackSource) {
  for (const Format& f : {kXrgb, kRgb565, kRgb555, kRgb24}) {
    for (TKorvaneBlendProc k : kKeyed) {
      // Bits outside the colour mask do not make a pixel non-black.
      const std::uint32_t black = f.step == 4 ? 0xFF000000u : f.r == kRgb555.r ? 0x8000u : 0;
      // Cuts the destination to the pixel size, since OnePixel returns no more than that. With two
      // bytes the shift is 16, the mask 0xFFFF and the value 0x3456; with four bytes the shift is
      // 0 and 0x123456 stays whole.
      const std::uint32_t d = 0x123456u & (0xFFFFFFFFu >> (32 - 8 * f.step));
      EXPECT_EQ(OnePixel(k, f, d, black, 200), d);
    }
  }
}

TEST(BlendKernels, ZeroSizedJobsWriteNothing) {
  Use(kXrgb);
  std::vector<std::uint8_t> dest(64, 0x5A), src(64, 0xFF);
  // No columns, no rows, and neither. A loop that tests its count after the first pixel or row
  // would write into the 0x5A bytes.
  for (auto dims : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{0u, 0u}}) {
    TKorvaneBlendJob job{dest.data(), src.data(), 16, 16, dims.first, dims.second, 255};
    for (TKorvaneBlendProc k : kAllKernels) k(&job);
    // The 16-bit kernels run here while the 32-bit format is still set; with nothing to draw, they
    // must leave the buffer alone all the same.
    for (TKorvaneBlendProc k :
         {Alpha555, Add555, InvSub555, Sub555, Alpha565, Add565, InvSub565, Sub565})
      k(&job);
    EXPECT_EQ(dest, std::vector<std::uint8_t>(64, 0x5A));
  }
}

TEST(BlendKernels, AllZeroMasksLeaveTheDestination) {
  // No channel owns a bit, so there is nothing a kernel may change. The step of 1 makes the 4 × 2
  // job cover exactly the eight bytes of each buffer.
  SetKernelPixelFormat(0, 0, 0, 1);
  std::vector<std::uint8_t> dest{1, 2, 3, 4, 5, 6, 7, 8}, src{9, 8, 7, 6, 0, 255, 128, 3};
  const auto before = dest;
  TKorvaneBlendJob job{dest.data(), src.data(), 4, 4, 4, 2, 255};
  for (TKorvaneBlendProc k : kAllKernels) k(&job);
  EXPECT_EQ(dest, before);
}

// ---- vector forms against the reference -----------------------------------------------------

std::vector<Format> FormatsFor(kernels::KernelLayout layout) {
  // The 32-bit layout stands for channels of a whole byte in any order, so it is tried with three
  // orders of the masks. A layout without a case here yields no formats, and the loops over the
  // result then compare nothing; a new layout needs its own case.
  switch (layout) {
    case kernels::KernelLayout::X8R8G8B8: return {kXrgb, kXbgr, {0x00FF00, 0xFF0000, 0xFF, 4}};
    case kernels::KernelLayout::R5G6B5: return {kRgb565};
    case kernels::KernelLayout::X1R5G5B5: return {kRgb555};
    default: return {};
  }
}

TEST(BlendKernels, VectorFormsMatchTheReference) {
  // With an empty table the loops below would pass without comparing a single pixel.
  ASSERT_FALSE(kernels::FastPaths().empty()) << "no vector forms on this processor";
  // The fixed seed gives the same bytes on each run, so a reported width, pitch and param can be
  // reproduced.
  std::mt19937 rng(20020101);
  // Values around the ends and the middle of the byte range, then two that do not fit a byte: the
  // vector forms must treat those just as the reference does.
  const std::uint32_t params[] = {0, 1, 127, 128, 129, 200, 254, 255, 256, 0x12345678};
  for (const kernels::FastPath& fp : kernels::FastPaths()) {
    for (const Format& f : FormatsFor(fp.Layout)) {
      Use(f);
      const TKorvaneBlendProc reference = kernels::ReferenceKernel(fp.Kernel);
      // Every width up to a few vectors, and rows wide enough for several rounds of four of
      // the widest vectors (64 bytes) with 16-bit pixels.
      std::vector<std::uint32_t> widths(68);
      for (std::uint32_t w = 0; w < widths.size(); ++w) widths[w] = w;
      // With 16-bit pixels and rounds of 4 × 64 = 256 bytes, 129 pixels are 258 bytes, one round
      // and a single pixel over; 520 pixels are 1040 bytes, four rounds and 16 bytes over.
      widths.insert(widths.end(), {129, 150, 263, 520});
      for (std::uint32_t width : widths) {
        // A padding of 3 makes the pitch no multiple of the pixel size, so successive rows of one
        // job start at different alignments.
        for (int padding : {0, 3, 64}) {
          const std::uint32_t height = 1 + width % 4;
          const int pitch = static_cast<int>(width) * f.step + padding;
          // The 32 spare bytes leave room for the shifted starts: the destination moves by at most
          // 4 × 7 = 28 bytes and the source by 2. They also hold known data in which a write past
          // the last row shows up.
          const std::size_t bytes = std::size_t(pitch) * height + 32;
          std::vector<std::uint8_t> src(bytes), dest(bytes);
          for (auto& b : src) b = static_cast<std::uint8_t>(rng());
          for (auto& b : dest) b = static_cast<std::uint8_t>(rng());
          // Some black source pixels (with stray bits outside the colour mask) for the keys.
          for (std::size_t i = 0; i + 4 <= bytes; i += 4 * 5) std::memset(&src[i], 0, f.step);
          for (std::uint32_t param : params) {
            // Both start from the same untouched dest, so no param sees the output of the one
            // before it.
            auto expected = dest, actual = dest;
            // Destinations a byte off any pixel boundary, or a whole number of pixels off a
            // vector boundary, so rows start at every alignment the vector forms peel to.
            const std::size_t at = width % 3 == 0 ? 1 : f.step * (width % 8);
            TKorvaneBlendJob ref{
                expected.data() + at, src.data() + 2, pitch, pitch, width, height, param};
            // The vector job shares the source and geometry of the reference job; only the
            // destination differs.
            TKorvaneBlendJob vec = ref;
            vec.Dest = actual.data() + at;
            reference(&ref);
            fp.Proc(&vec);
            // Compares padding and spare bytes along with the pixels, so a vector store that runs
            // past the end of a row fails even if the row itself is right.
            ASSERT_EQ(actual, expected)
                << fp.Name << " width " << width << " pitch " << pitch << " param " << param;
          }
        }
      }
    }
  }
}

// The 16-bit forms take a different route for the weights whose top four bits set several
// parts (per-channel tables on some instruction sets): every weight, with sources that give each
// channel every value beside random destinations.
TEST(BlendKernels, SixteenBitFormsMatchTheReferenceAtEveryWeight) {
  std::mt19937 rng(20270101);
  constexpr std::uint32_t kWidth = 200, kHeight = 2;
  for (const kernels::FastPath& fp : kernels::FastPaths()) {
    for (const Format& f : FormatsFor(fp.Layout)) {
      if (f.step != 2) continue;
      Use(f);
      // The lowest bit of red: 11 in 5-6-5, where green has six bits, and 10 in 5-5-5.
      const int redShift = f.r == 0xF800 ? 11 : 10;
      std::vector<std::uint16_t> src(kWidth * kHeight), dest(src.size());
      for (std::uint32_t i = 0; i < src.size(); ++i) {
        // The random bit 15 means different things in the two formats. In 5-5-5 it lies outside
        // the masks and has to be handled as the reference handles it; in 5-6-5 it is the top bit
        // of red.
        src[i] = static_cast<std::uint16_t>((((i / 3) % 32) << redShift) | ((i % 64) << 5) |
                                            ((i * 7 + i / 64) % 32) | (rng() & 1) << 15);
        dest[i] = static_cast<std::uint16_t>(rng());
      }
      const TKorvaneBlendProc reference = kernels::ReferenceKernel(fp.Kernel);
      for (std::uint32_t weight = 0; weight < 256; ++weight) {
        auto expected = dest, actual = dest;
        TKorvaneBlendJob ref{expected.data(), src.data(), kWidth * 2, kWidth * 2,
                             kWidth,          kHeight,    weight};
        TKorvaneBlendJob vec = ref;
        vec.Dest = actual.data();
        reference(&ref);
        fp.Proc(&vec);
        ASSERT_EQ(actual, expected) << fp.Name << " weight " << weight;
      }
    }
  }
}

TEST(BlendKernels, FastPathsCanBeSwitchedOff) {
  Use(kRgb565);
  kernels::SetFastPathsEnabled(false);
  // The format has a vector form for this kernel, so a null here comes from the switch alone.
  EXPECT_EQ(kernels::ActiveFastPath(KernelId::Add565), nullptr);
  EXPECT_EQ(kernels::ActiveFastPath(KernelId::Alpha), nullptr);
  kernels::SetFastPathsEnabled(true);
  // Must stop the test on failure, because the next line reads through the pointer.
  ASSERT_NE(kernels::ActiveFastPath(KernelId::Add565), nullptr);
  const std::string name = kernels::ActiveFastPath(KernelId::Add565)->Name;
  // The part before the first underscore names the instruction set and depends on the processor,
  // so only the rest is compared.
  EXPECT_EQ(name.substr(name.find('_')), "_add16_r5g6b5_r5g6b5");
  EXPECT_NE(kernels::ActiveFastPath(KernelId::AlphaKey), nullptr);
  // The generic kernels have vector forms only for the layouts in the table.
  Use(kRgb24);
  EXPECT_EQ(kernels::ActiveFastPath(KernelId::Alpha), nullptr);
  Use(kXrgb);
  EXPECT_NE(kernels::ActiveFastPath(KernelId::Alpha), nullptr);
}

// KORVANE_DISABLE takes sets out of the chain by name; each kernel then runs the next set down,
// down to the reference, and the pixels stay the same.
TEST(BlendKernels, DisabledSetsFallBackDownTheChain) {
#if defined(__x86_64__)
  const bool avx2 = kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2});
  const bool avx512 =
      kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512BW, kvplatform::CpuSet::Avx512DQ});
  // The highest set this processor has. SSE2 is part of x86-64, so it needs no query and is the
  // floor.
  const char* best = avx512 ? "avx512" : avx2 ? "avx2" : "sse2";
  struct Case {
    const char* disabled;
    const char* expected;  // the set Add565 and Alpha run, "" for the reference
  };
  // The names are accepted in either case and with spaces after the commas. Taking out sse2 alone
  // changes nothing when a higher set is present; without one, only the reference is left.
  const Case cases[] = {{"", best},
                        {"avx512", avx2 ? "avx2" : "sse2"},
                        {"AVX512,AVX2", "sse2"},
                        {"sse2", avx512 ? "avx512"
                                 : avx2 ? "avx2"
                                        : ""},
                        {"avx512, avx2, sse2", ""}};
  std::vector<std::uint8_t> src(64 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37);
  for (const Case& c : cases) {
    // The override comes before Use, as the lookup after it must already reflect the disabled
    // sets.
    kvplatform::OverrideDisabledImplementations(c.disabled);
    for (const Format& f : {kRgb565, kXrgb}) {
      Use(f);
      const KernelId kernel = f.step == 2 ? KernelId::Add565 : KernelId::Alpha;
      const kernels::FastPath* fp = kernels::ActiveFastPath(kernel);
      const std::string name = fp ? fp->Name : "";
      // An empty name has no underscore, so the cut leaves it empty and it matches the "" that
      // stands for the reference.
      EXPECT_EQ(name.substr(0, name.find('_')), c.expected) << "KORVANE_DISABLE=" << c.disabled;
      std::vector<std::uint8_t> dest(src.rbegin(), src.rend()), expected = dest;
      // Fills the 64-byte row in both formats: 32 pixels of two bytes or 16 of four.
      const auto width = static_cast<std::uint32_t>(64 / f.step);
      TKorvaneBlendJob job{dest.data(), src.data(), 64, 64, width, 4, 200};
      TKorvaneBlendJob ref = job;
      ref.Dest = expected.data();
      (f.step == 2 ? Add565 : GenericAlpha)(&job);
      // The call before this goes through the public kernel, which picks its own form, so the
      // comparison covers the choice as well as the pixels.
      kernels::ReferenceKernel(kernel)(&ref);
      EXPECT_EQ(dest, expected) << "KORVANE_DISABLE=" << c.disabled;
    }
  }
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  // The last case disabled all three sets, so the choice is made again once the override is gone;
  // later tests expect vector forms.
  kernels::SelectFastPaths();
#endif
}

TEST(BlendKernels, MmxDetectionFollowsTheProcessor) {
  // Detection runs first, so that HasMmx has a result to report.
  DetectMmx();
#if defined(__x86_64__)
  EXPECT_TRUE(HasMmx());  // every x86-64 processor has MMX
#endif
}

}  // namespace
}  // namespace KorvaneDrawSystem
