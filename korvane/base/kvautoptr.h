// Reference-counted owning pointers whose counts live in one process-wide registry keyed by the
// owned object's address, so pointers built independently from the same raw pointer share one
// count; and the protocol of the components' named tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"

namespace KorvaneSystem {

// Thread contract: the registry has no lock. Owning pointers and the named tables are created,
// copied and released only on the thread that calls the components' methods; other threads
// (the sound streaming thread) work on raw references to owned objects and never touch a
// TKorvaneAutoPtr or the registry.
class TReferenceCountHash {
 public:
  static constexpr std::size_t kBucketCount = 8192;

  struct THashNode {
    void* pointer;
    std::int32_t count;
    THashNode* next;
    THashNode* prev;
  };

  // The one registry. It is never destroyed, so owning pointers held by objects that die at
  // program exit still find it.
  static TReferenceCountHash& Instance();

  static std::size_t Bucket(const void* address) {
    return (reinterpret_cast<std::uintptr_t>(address) >> 4) & 0x1FFF;
  }

  THashNode* Lookup(const void* address, std::size_t bucket) const;
  void AddReference(void* address);
  // Removes one holder. Returns true when it was the last: the node is gone and the caller
  // deletes the object. Raises EKvAutoPtr for an address that is not registered.
  [[nodiscard]] bool ReleaseReference(void* address);

  // For tests: the count of an address (0 when unregistered) and a bucket's chain head.
  std::int32_t CountOf(const void* address) const;
  const THashNode* Head(std::size_t bucket) const { return buckets[bucket]; }

 private:
  TReferenceCountHash() { buckets.fill(nullptr); }
  std::array<THashNode*, kBucketCount> buckets;  // heads; nodes are owned by the registry
};

class TKorvaneAutoPtrBase {
 protected:
  static TReferenceCountHash& Registry() { return TReferenceCountHash::Instance(); }
};

template <class T>
class TKorvaneAutoPtr : public TKorvaneAutoPtrBase {
 public:
  TKorvaneAutoPtr() = default;
  TKorvaneAutoPtr(const TKorvaneAutoPtr& other) {
    Registry().AddReference(other.ptr_);
    ptr_ = other.ptr_;
  }
  TKorvaneAutoPtr& operator=(T* p) {
    if (p == ptr_) return *this;
    Drop();
    Registry().AddReference(p);  // may run out of memory: then this pointer holds none
    ptr_ = p;
    return *this;
  }
  TKorvaneAutoPtr& operator=(const TKorvaneAutoPtr& other) { return *this = other.ptr_; }
  // An unregistered address here means the registry was corrupted by other code; a destructor
  // has no one to report that to, and deleting an object it cannot vouch for would be worse.
  ~TKorvaneAutoPtr() {
    try {
      Drop();
    } catch (const EKvAutoPtr&) {
    }
  }

  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  void Drop() {
    T* old = ptr_;
    ptr_ = nullptr;
    if (old && Registry().ReleaseReference(old)) delete old;
  }
  T* ptr_ = nullptr;
};

// A component's table of named objects. Names compare byte by byte as unsigned values.
template <class T>
using TKorvaneNamedTable = std::map<std::string, TKorvaneAutoPtr<T>>;

// The creation protocol shared by every component: not initialised → the component's error;
// an existing name → return it untouched; otherwise insert a new object and run its loader,
// erasing the entry again (and so the half-built object) when the loader raises.
// `load(T&)` loads the object; `E` is the component's error class.
template <class E, class T, class Load>
T& CreateNamed(TKorvaneNamedTable<T>& table, bool initialized, const std::string& name,
               Load&& load) {
  if (!initialized) throw E(Messages::NotInitialized);
  if (auto it = table.find(name); it != table.end()) return *it->second;
  // Allocated before the name goes in, so running out of memory leaves no empty entry.
  auto fresh = std::make_unique<T>();
  auto [it, inserted] = table.emplace(name, TKorvaneAutoPtr<T>());
  try {
    it->second = fresh.get();
    fresh.release();  // the table's pointer holds the only share now
    load(*it->second);
  } catch (...) {
    table.erase(it);
    throw;
  }
  return *it->second;
}

// Erases every entry in name order.
template <class T>
void EraseAll(TKorvaneNamedTable<T>& table) {
  while (!table.empty()) table.erase(table.begin());
}

}  // namespace KorvaneSystem
