// Failure injection: tests tell a named platform operation ("ddraw.CreateSurface",
// "winmm.timeSetEvent", ...) to fail, so that every error path of a caller can be reached.
// Operations ask ShouldFail(name) before doing their work. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace kvplatform {

// The next `count` calls of `op` fail, after `skip` calls that succeed.
void FailNext(std::string_view op, int count = 1, int skip = 0);
// Forgets every pending injected failure.
void ClearFailures();
// True when this call of `op` must fail (consumes one injected failure).
bool ShouldFail(std::string_view op);

// Clears injected failures when a test scope ends.
class ScopedFailures {
 public:
  ScopedFailures() = default;
  ScopedFailures(const ScopedFailures&) = delete;
  ScopedFailures& operator=(const ScopedFailures&) = delete;
  ~ScopedFailures() { ClearFailures(); }
};

}  // namespace kvplatform
