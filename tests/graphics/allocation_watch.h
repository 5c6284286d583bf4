// Watches the largest single allocation made through operator new while a watch is alive, so a
// test can show that a loader allocates nothing its input cannot back. The test executable that
// links allocation_watch.cpp replaces the global operator new for this.
#pragma once

#include <cstddef>

namespace kvtest {

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  // The largest request seen since the watch began, in bytes.
  std::size_t Largest() const;
};

}  // namespace kvtest
