/*
 * Replaces the global operator new and delete with malloc and free, and notes the largest request
 * while a watch is alive. The counters are shared by every thread, and a new watch starts the
 * maximum again from zero.
 */
#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_watches{0};
std::atomic<std::size_t> g_largest{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_watches.load(std::memory_order_relaxed) > 0) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange loads the current maximum into seen, so the loop ends once another thread
    // has stored a size at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kvtest {

AllocationWatch::AllocationWatch() {
  g_largest = 0;
  ++g_watches;
}
AllocationWatch::~AllocationWatch() { --g_watches; }
std::size_t AllocationWatch::Largest() const { return g_largest.load(); }

}  // namespace kvtest
