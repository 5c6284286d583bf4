// IUnknown once for every object of the DirectX-like layers: a thread-safe reference count that
// deletes the object at zero, and QueryInterface answering IID_IUnknown and whatever the object's
// FindInterface names. A layer states its own rules (the failure point each query asks and the
// result for a missing out-pointer) once, in a ComRules constant.
//
//   inline constexpr kvcom::ComRules kRules{"ddraw.QueryInterface", DDERR_INVALIDPARAMS};
//   class Clipper final : public kvcom::ComObject<kRules, IDirectDrawClipper> {
//     void* FindInterface(REFIID iid) override {
//       return iid == IID_IDirectDrawClipper ? static_cast<IDirectDrawClipper*>(this) : nullptr;
//     }
//     ...
//   };
//
// Objects are created with new and a count of one; the creator hands that reference out.
// AddRef and Release may be called from any thread; QueryInterface is as thread-safe as the
// object's FindInterface.
#pragma once

#include <atomic>
#include <string_view>

#include "korvane/dx/com/com.h"
#include "platform/core/failure.h"

namespace kvcom {

struct ComRules {
  std::string_view queryFailure;  // asked through kvplatform::ShouldFail by every query
  HRESULT noOutPointer;           // QueryInterface's answer when `object` is null
};

template <const ComRules& Rules, class First, class... Others>
class ComObject : public First, public Others... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG AddRef() final { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() final {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  // IID_IUnknown is answered with the first interface, so every query for it gives the same
  // pointer.
  HRESULT QueryInterface(REFIID iid, void** object) final {
    if (!object) return Rules.noOutPointer;
    *object = nullptr;
    if (kvplatform::ShouldFail(Rules.queryFailure)) return E_NOINTERFACE;
    void* found = iid == IID_IUnknown ? static_cast<First*>(this) : FindInterface(iid);
    if (!found) return E_NOINTERFACE;
    AddRef();
    *object = found;
    return S_OK;
  }

 protected:
  ComObject() = default;
  ~ComObject() override = default;

  // The interface pointer (cast to that interface) answering `iid`, or nullptr.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace kvcom
