// Running a scene: on the caller's thread, or on a pool of worker threads woken once per scene
// that process chunks of its vertices, set up and bin chunks of its commands in drawing order,
// and then take bands of rows from a shared counter, each band with its commands read back in
// drawing order. Thread contract: the pool runs one job at a time for whichever thread calls
// it; the workers only read the scene's state, write disjoint vertex ranges and their own
// command lists, and write rows of the target and depth buffer that no other worker writes.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "korvane/dx/d3d/raster.h"
#include "platform/core/diagnostics.h"
#include "platform/core/immortal.h"

namespace kvd3d::detail {
namespace {

constexpr int kBandRows = 16;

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
  // Starts workers until `parts` threads with the caller's can take part in a job; returns how
  // many can (fewer when the system has no more threads to give).
  int Reserve(int parts) {
    std::lock_guard hold(lock_);
    while (static_cast<int>(workers_.size()) < parts - 1) {
      const int index = static_cast<int>(workers_.size());
      try {
        workers_.emplace_back([this, index] { Work(index); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return std::min(parts, static_cast<int>(workers_.size()) + 1);
  }

  // Runs job(part) for every part from 0 to parts − 1 at once, part 0 on the calling thread,
  // and returns when all are done. parts is at most what Reserve gave.
  void Run(int parts, const std::function<void(int)>& job) {
    std::lock_guard one(run_);  // devices on several threads take turns
    std::unique_lock hold(lock_);
    job_ = &job;
    active_ = parts - 1;
    pending_ = parts - 1;
    ++generation_;
    hold.unlock();
    wake_.notify_all();
    job(0);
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

// The bands of rows of a clip rectangle: the first band's number and their count.
struct BandRange {
  std::int64_t first;
  std::size_t count;
};
BandRange Bands(const RECT& clip) {
  const std::int64_t first = clip.top / kBandRows;
  const std::int64_t last = std::max<std::int64_t>(clip.bottom - 1, clip.top) / kBandRows;
  return {first, static_cast<std::size_t>(last - first + 1)};
}

}  // namespace

void AddTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                 const ScreenVertex& c, TriangleList& out) {
  if (out.drawAtOnce) {
    TriangleSetup t;
    if (SetupTriangle(ctx, a, b, c, t)) DrawRows(t, t.top, t.bottom);
    return;
  }
  out.setups.emplace_back();
  if (!SetupTriangle(ctx, a, b, c, out.setups.back())) {
    out.setups.pop_back();
    return;
  }
  const TriangleSetup& t = out.setups.back();
  out.pixels += (t.right - t.left + 1) * (t.bottom - t.top + 1);
}

void AddClear(const ClearCommand& c, TriangleList& out) {
  if (c.rect.left >= c.rect.right || c.rect.top >= c.rect.bottom) return;
  if (out.drawAtOnce) {
    ClearRows(c, c.rect.top, c.rect.bottom - 1);
    return;
  }
  TriangleSetup& t = out.setups.emplace_back();
  t.ctx = nullptr;
  t.clear = &c;
  t.top = c.rect.top;
  t.bottom = c.rect.bottom - 1;
  t.left = c.rect.left;
  t.right = c.rect.right - 1;
  out.pixels += (t.right - t.left + 1) * (t.bottom - t.top + 1);
}

int Rasteriser::Threads() {
  const int configured = g_threads.load();
  return configured > 0 ? configured : DefaultThreads();
}

void Rasteriser::Bin(Part& part, std::int64_t firstBand, std::size_t bands) {
  // Counts per band, their running sums as each band's start, then the commands' indices.
  part.start.assign(bands + 1, 0);
  for (const TriangleSetup& t : part.list.setups)
    for (std::int64_t b = t.top / kBandRows; b <= t.bottom / kBandRows; ++b)
      ++part.start[static_cast<std::size_t>(b - firstBand) + 1];
  for (std::size_t b = 0; b < bands; ++b) part.start[b + 1] += part.start[b];
  part.bins.resize(part.start[bands]);
  part.fill.assign(part.start.begin(), part.start.end() - 1);
  for (std::size_t i = 0; i < part.list.setups.size(); ++i) {
    const TriangleSetup& t = part.list.setups[i];
    for (std::int64_t b = t.top / kBandRows; b <= t.bottom / kBandRows; ++b)
      part.bins[part.fill[static_cast<std::size_t>(b - firstBand)]++] =
          static_cast<std::uint32_t>(i);
  }
}

void Rasteriser::ShadeBands(int count, std::int64_t firstBand, std::size_t bands,
                            std::atomic<std::size_t>& next) {
  for (std::size_t b = next.fetch_add(1, std::memory_order_relaxed); b < bands;
       b = next.fetch_add(1, std::memory_order_relaxed)) {
    const std::int64_t top = (firstBand + static_cast<std::int64_t>(b)) * kBandRows;
    for (int p = 0; p < count; ++p) {
      const Part& part = parts_[static_cast<std::size_t>(p)];
      for (std::size_t k = part.start[b]; k < part.start[b + 1]; ++k)
        DrawRows(part.list.setups[part.bins[k]], top, top + kBandRows - 1);
    }
  }
}

void Rasteriser::Run(const RECT& area, std::size_t vertexCount, std::size_t commandCount,
                     const std::function<void(std::size_t, std::size_t)>& vertices,
                     const std::function<void(std::size_t, std::size_t, TriangleList&)>& commands) {
  const int threads = Threads();
  if (threads == 1) {
    // Everything on the calling thread, command by command, each shaded as it is set up; no
    // thread is started.
    TriangleList list;
    list.drawAtOnce = true;
    vertices(0, vertexCount);
    commands(0, commandCount, list);
    return;
  }
  const int count = Pool().Reserve(threads);
  if (parts_.size() < static_cast<std::size_t>(count))
    parts_.resize(static_cast<std::size_t>(count));
  const BandRange bands = Bands(area);
  std::barrier sync(count);
  std::atomic<std::size_t> next{0};
  const auto n = static_cast<std::size_t>(count);
  Pool().Run(count, [&](int index) {
    const auto p = static_cast<std::size_t>(index);
    // Chunk p of the vertices, then (every vertex done) chunk p of the commands, binned.
    vertices(vertexCount * p / n, vertexCount * (p + 1) / n);
    sync.arrive_and_wait();
    Part& part = parts_[p];
    part.list.setups.clear();
    part.list.pixels = 0;
    commands(commandCount * p / n, commandCount * (p + 1) / n, part.list);
    Bin(part, bands.first, bands.count);
    sync.arrive_and_wait();
    ShadeBands(count, bands.first, bands.count, next);
  });
  for (Part& part : parts_) {
    part.list.setups.clear();
    part.list.pixels = 0;
  }
}

}  // namespace kvd3d::detail

namespace kvd3d {
void SetRenderThreads(int threads) { detail::g_threads.store(std::max(threads, 0)); }
}  // namespace kvd3d
