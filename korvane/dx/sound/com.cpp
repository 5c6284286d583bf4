// The class factory of the DirectSound object.
#include "korvane/dx/sound/device.h"
#include "platform/core/failure.h"

namespace kvdsound {
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (kvplatform::ShouldFail("dsound.CoCreateInstance")) return E_FAIL;
  if (!CoInitialized()) return CO_E_NOTINITIALIZED;
  // The in-process bit must be among those in `context`; other bits may accompany it.
  if (clsid != CLSID_DirectSound || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (iid != IID_IDirectSound && iid != IID_IUnknown) return E_NOINTERFACE;
  // Converted to the interface before it becomes a void pointer, because that conversion loses the
  // type. The caller still has to call Initialize.
  IDirectSound* device = new Device();
  *object = device;
  return S_OK;
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** directSound, IUnknown* outer) {
  if (!directSound) return DSERR_INVALIDPARAM;
  *directSound = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  auto* d = new Device();
  // On failure the release drops the new object's reference, and the caller's pointer is still
  // null from above.
  if (const HRESULT hr = d->Initialize(device); FAILED(hr)) {
    d->Release();
    return hr;
  }
  *directSound = d;
  return DS_OK;
}

}  // namespace kvdsound
