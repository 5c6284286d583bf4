// Shading a draw's triangles, on the caller's thread or, for a large draw, on a pool of worker
// threads that take bands of rows from a shared counter, each band with its own list of the
// triangles over it in drawing order. Thread contract: the pool runs one job at a time for
// whichever thread calls it; the workers only read the draw's state and write rows of the
// target and depth buffer that no other worker writes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "korvane/dx/d3d/raster.h"
#include "platform/core/diagnostics.h"
#include "platform/core/immortal.h"

namespace kvd3d::detail {
namespace {

constexpr int kBandRows = 16;
constexpr std::int64_t kThreadedPixels = 32768;  // smaller draws stay on the caller's thread

// KORVANE_D3D_THREADS (1 to 64), else the processor count up to 8.
int DefaultThreads() {
  static const int threads = [] {
    if (const char* v = std::getenv("KORVANE_D3D_THREADS")) {
      const int n = std::atoi(v);
      if (n >= 1 && n <= 64) return n;
      kvplatform::WarnOnce(std::string("KORVANE_D3D_THREADS=") + v +
                           " is not a thread count from 1 to 64; the processor count is used");
    }
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  }();
  return threads;
}
}  // namespace
std::atomic<int> g_threads{0};  // 0: the default
namespace {

class RenderPool {
 public:
  // Runs job(part) for every part from 0 to parts − 1, part 0 on the calling thread, and
  // returns when all are done.
  void Run(int parts, const std::function<void(int)>& job) {
    std::lock_guard one(run_);  // devices on several threads take turns
    std::unique_lock hold(lock_);
    while (static_cast<int>(workers_.size()) < parts - 1) {
      const int index = static_cast<int>(workers_.size());
      try {
        workers_.emplace_back([this, index] { Work(index); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the caller takes the parts left over
      }
    }
    const int helped = std::min(parts - 1, static_cast<int>(workers_.size()));
    job_ = &job;
    active_ = helped;
    pending_ = helped;
    ++generation_;
    hold.unlock();
    wake_.notify_all();
    job(0);
    for (int part = helped + 1; part < parts; ++part) job(part);
    hold.lock();
    done_.wait(hold, [&] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void Work(int index) {
    std::uint64_t seen = 0;
    std::unique_lock hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen; });
      seen = generation_;
      if (index >= active_) continue;
      const std::function<void(int)>* job = job_;
      hold.unlock();
      (*job)(index + 1);
      hold.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex run_;
  std::mutex lock_;  // guards everything below
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;  // never joined: the pool lives as long as the process
  const std::function<void(int)>* job_ = nullptr;
  int active_ = 0;  // workers taking part in the current job
  int pending_ = 0;
  std::uint64_t generation_ = 0;
};

RenderPool& Pool() {
  static kvplatform::Immortal<RenderPool> pool;
  return pool.get();
}

}  // namespace


void Rasteriser::Triangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                          const ScreenVertex& c) {
  triangles_.emplace_back();
  if (!SetupTriangle(ctx, a, b, c, triangles_.back())) {
    triangles_.pop_back();
    return;
  }
  const TriangleSetup& t = triangles_.back();
  pixels_ += (t.right - t.left + 1) * (t.bottom - t.top + 1);
}

void Rasteriser::Flush(const DrawContext& ctx) {
  const int configured = g_threads.load();
  const int threads = configured > 0 ? configured : DefaultThreads();
  if (threads == 1 || pixels_ < kThreadedPixels) {
    for (const TriangleSetup& t : triangles_) DrawRows(ctx, t, t.top, t.bottom);
  } else {
    // Bin the triangles by band of rows, in drawing order within each band: counts, their
    // running sums as each band's start, then the triangles' indices.
    const std::int64_t firstBand = ctx.clip.top / kBandRows;
    const std::size_t bands = static_cast<std::size_t>((ctx.clip.bottom - 1) / kBandRows - firstBand + 1);
    binStart_.assign(bands + 1, 0);
    for (const TriangleSetup& t : triangles_)
      for (std::int64_t b = t.top / kBandRows; b <= t.bottom / kBandRows; ++b)
        ++binStart_[static_cast<std::size_t>(b - firstBand) + 1];
    for (std::size_t b = 0; b < bands; ++b) binStart_[b + 1] += binStart_[b];
    bins_.resize(binStart_[bands]);
    binFill_.assign(binStart_.begin(), binStart_.end() - 1);
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
      const TriangleSetup& t = triangles_[i];
      for (std::int64_t b = t.top / kBandRows; b <= t.bottom / kBandRows; ++b)
        bins_[binFill_[static_cast<std::size_t>(b - firstBand)]++] = static_cast<std::uint32_t>(i);
    }
    // Each thread takes the next band not yet taken, so uneven bands keep every thread busy.
    std::atomic<std::size_t> next{0};
    Pool().Run(threads, [&](int) {
      for (std::size_t b = next.fetch_add(1, std::memory_order_relaxed); b < bands;
           b = next.fetch_add(1, std::memory_order_relaxed)) {
        const std::int64_t top = (firstBand + static_cast<std::int64_t>(b)) * kBandRows;
        for (std::size_t k = binStart_[b]; k < binStart_[b + 1]; ++k)
          DrawRows(ctx, triangles_[bins_[k]], top, top + kBandRows - 1);
      }
    });
  }
  triangles_.clear();
  pixels_ = 0;
}

}  // namespace kvd3d::detail

namespace kvd3d {
void SetRenderThreads(int threads) { detail::g_threads.store(std::max(threads, 0)); }
}  // namespace kvd3d
