// The kernels' switches under threads: kernels run on several threads while another flips the
// fast paths and the disabled sets, and every call gives the reference pixels (under TSan, no
// access races either).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "korvane/draw/kernels/fastpath.h"
#include "korvane/draw/kernels/kvblend.h"
#include "platform/core/diagnostics.h"

namespace KorvaneDrawSystem {
namespace {

TEST(KernelThreads, SwitchesFlipWhileKernelsRun) {
  SetKernelPixelFormat(0xF800, 0x07E0, 0x001F, 2);  // the format stays; only the forms change
  constexpr std::uint32_t kWidth = 61, kHeight = 5;
  std::vector<std::uint16_t> src(kWidth * kHeight), start(kWidth * kHeight);
  for (std::size_t i = 0; i < src.size(); ++i) {
    src[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
    start[i] = static_cast<std::uint16_t>(i * 40503u);
  }
  const int pitch = static_cast<int>(kWidth * 2);
  auto expected = start;
  const TKorvaneBlendJob ref{expected.data(), src.data(), pitch, pitch, kWidth, kHeight, 200};
  kernels::ReferenceKernel(kernels::KernelId::Sub565)(&ref);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, calls{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        auto dest = start;
        const TKorvaneBlendJob job{dest.data(), src.data(), pitch, pitch, kWidth, kHeight, 200};
        Sub565(&job);
        if (dest != expected) ++wrong;
        ++calls;
      }
    });
  }
  for (int i = 0; i < 200 || calls.load() < 3000; ++i) {
    kernels::SetFastPathsEnabled(i % 3 != 0);
    kvplatform::OverrideDisabledImplementations(i % 2 ? "avx2" : "");
    kernels::SelectFastPaths();
    (void)kernels::ActiveFastPath(kernels::KernelId::Sub565);
  }
  stop = true;
  for (auto& w : workers) w.join();
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  kernels::SetFastPathsEnabled(true);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace KorvaneDrawSystem
