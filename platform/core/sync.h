// Events, waits, critical sections and threads in the framework's style.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

namespace kvplatform {
struct EventState;
}

// A Win32-style event: auto-reset (one waiter released per signal) or manual-reset.
class TEvent {
 public:
  explicit TEvent(bool manualReset = false, bool initialState = false);
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // WAIT_OBJECT_0 or WAIT_TIMEOUT.
  std::uint32_t WaitFor(std::uint32_t timeoutMs = INFINITE);

  kvplatform::EventState& State() { return *state_; }

 private:
  std::unique_ptr<kvplatform::EventState> state_;
};

// Waits until any of `events` is signalled: WAIT_OBJECT_0 + index of the first signalled one
// (an auto-reset event is consumed), or WAIT_TIMEOUT. An empty list gives WAIT_FAILED.
std::uint32_t WaitForMultipleObjects(std::span<TEvent* const> events, std::uint32_t timeoutMs);
inline std::uint32_t WaitForMultipleObjects(std::initializer_list<TEvent*> events,
                                            std::uint32_t timeoutMs) {
  return WaitForMultipleObjects(std::span<TEvent* const>(events.begin(), events.size()), timeoutMs);
}

// A lock that its holder may take again.
class TCriticalSection {
 public:
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // For std::lock_guard and friends.
  void lock() { Acquire(); }
  void unlock() { Release(); }

 private:
  std::recursive_mutex mutex_;
};

namespace kvplatform {

// A thread the platform knows about, so that the virtual clock waits for it. The function runs
// once; destruction waits for it to end.
class PlatformThread {
 public:
  PlatformThread() = default;
  template <class F>
  explicit PlatformThread(F&& f) {
    Start(std::function<void()>(std::forward<F>(f)));
  }
  ~PlatformThread() { Join(); }
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;
  PlatformThread(PlatformThread&&) = default;
  PlatformThread& operator=(PlatformThread&& other) noexcept;

  // Runs `f` on a new thread named `name`. An exception that leaves `f` ends the thread and
  // is reported once on stderr with the thread's name.
  void Start(std::function<void()> f, std::string name = "korvane");
  void Join();
  bool Joinable() const { return thread_.joinable(); }
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::thread thread_;
  std::shared_ptr<TEvent> finished_;  // signalled when the function has returned
};

// Marks the calling thread as blocked outside the platform's primitives for a scope (for
// example, reading a pipe), so the virtual clock does not wait for it meanwhile.
class ScopedIdle {
 public:
  ScopedIdle();
  ~ScopedIdle();
  ScopedIdle(const ScopedIdle&) = delete;
  ScopedIdle& operator=(const ScopedIdle&) = delete;
};

}  // namespace kvplatform

// The framework's thread class. Derive, override Execute, and create it through StartThread (or
// construct it and call Start). Execute should return soon after Terminated() becomes true.
class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Waits for Execute to end; returns ReturnValue.
  int WaitFor();

 protected:
  virtual void Execute() = 0;
  int ReturnValue = 0;

 private:
  kvplatform::PlatformThread thread_;
  std::atomic<bool> terminated_{false};
};

// Destroys a thread object the way the framework does: ask it to end, wait, then delete, so the
// derived object is never destroyed under a running Execute.
struct ThreadDeleter {
  void operator()(TThread* t) const {
    t->Terminate();
    t->WaitFor();
    delete t;
  }
};
template <class T>
using ThreadPtr = std::unique_ptr<T, ThreadDeleter>;

// Constructs a T (derived from TThread) and starts it: the framework's "not suspended".
template <class T, class... Args>
ThreadPtr<T> StartThread(Args&&... args) {
  ThreadPtr<T> t(new T(std::forward<Args>(args)...));
  t->Start();
  return t;
}
