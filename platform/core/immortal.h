// A process-wide object that is constructed on first use and never destroyed. Registries that
// threads, timers or objects dying at exit may still consult use it, so that the order in which
// statics are torn down can never leave them looking at a destroyed object.
#pragma once

#include <new>
#include <utility>

namespace kvplatform {

template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) : object_(::new (storage_) T(std::forward<Args>(args)...)) {}
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& get() { return *object_; }
  T* operator->() { return object_; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  T* object_;
};

}  // namespace kvplatform
