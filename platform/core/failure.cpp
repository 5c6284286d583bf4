#include "platform/core/failure.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/core/immortal.h"

namespace kvplatform {
namespace {

struct Pending {
  int skip = 0;
  int count = 0;
};

struct Failures {
  std::mutex mu;
  std::map<std::string, Pending, std::less<>> pending;
  // Whether anything is pending: most calls, in hot paths too, find nothing and skip the lock.
  std::atomic<bool> any{false};
};

// Never destroyed: code running at exit (objects torn down after main) may still ask.
Failures& State() {
  static Immortal<Failures> f;
  return f.get();
}

}  // namespace

void FailNext(std::string_view op, int count, int skip) {
  std::lock_guard lk(State().mu);
  State().pending[std::string(op)] = Pending{skip, count};
  State().any.store(true, std::memory_order_release);
}

void ClearFailures() {
  std::lock_guard lk(State().mu);
  State().pending.clear();
  State().any.store(false, std::memory_order_release);
}

bool ShouldFail(std::string_view op) {
  if (!State().any.load(std::memory_order_acquire)) return false;
  std::lock_guard lk(State().mu);
  auto it = State().pending.find(op);
  if (it == State().pending.end()) return false;
  Pending& p = it->second;
  if (p.skip > 0) {
    --p.skip;
    return false;
  }
  if (--p.count <= 0) {
    State().pending.erase(it);
    State().any.store(!State().pending.empty(), std::memory_order_release);
  }
  return true;
}

}  // namespace kvplatform
