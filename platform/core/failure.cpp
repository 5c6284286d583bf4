#include "platform/core/failure.h"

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
}

void ClearFailures() {
  std::lock_guard lk(State().mu);
  State().pending.clear();
}

bool ShouldFail(std::string_view op) {
  std::lock_guard lk(State().mu);
  auto it = State().pending.find(op);
  if (it == State().pending.end()) return false;
  Pending& p = it->second;
  if (p.skip > 0) {
    --p.skip;
    return false;
  }
  if (--p.count <= 0) State().pending.erase(it);
  return true;
}

}  // namespace kvplatform
