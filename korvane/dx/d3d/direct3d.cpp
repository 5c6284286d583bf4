// The Direct3D object: its registration with DirectDraw, the depth formats and device
// creation.
#include "korvane/dx/d3d/internal.h"
#include "platform/core/failure.h"

namespace kvd3d {

const GUID IID_IDirect3D7{
    0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

namespace detail {
namespace {

std::unique_ptr<DirectDrawExtension> MakeDirect3D(IDirectDraw7* owner) {
  return std::make_unique<Direct3D>(owner);
}

// Every program that names IID_IDirect3D7 links this file, so its DirectDraw objects answer it.
const bool kRegistered = (RegisterExtension(IID_IDirect3D7, &MakeDirect3D), true);

DDPIXELFORMAT DepthPixels(DWORD bits, DWORD mask) {
  DDPIXELFORMAT f;
  f.dwFlags = DDPF_ZBUFFER;
  f.dwRGBBitCount = bits;
  f.dwGBitMask = mask;
  return f;
}

}  // namespace

void* Direct3D::Interface(REFIID iid) {
  (void)kRegistered;
  if (!(iid == IID_IDirect3D7) || kvplatform::ShouldFail("d3d.QueryInterface")) return nullptr;
  return static_cast<IDirect3D7*>(this);
}

HRESULT Direct3D::EnumZBufferFormats(REFCLSID deviceType, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                     void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (kvplatform::ShouldFail("d3d.EnumZBufferFormats")) return DDERR_GENERIC;
  if (!(deviceType == IID_IDirect3DRGBDevice)) return D3DERR_INVALID_DEVICE;
  for (DDPIXELFORMAT f : {DepthPixels(16, 0xFFFF), DepthPixels(32, 0xFFFFFF00u)}) {
    if (callback(&f, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(REFCLSID deviceType, IDirectDrawSurface7* target,
                               IDirect3DDevice7** device) {
  if (!device) return DDERR_INVALIDPARAMS;
  *device = nullptr;
  if (kvplatform::ShouldFail("d3d.CreateDevice")) return DDERR_GENERIC;
  // No hardware exists here: the hardware device types are refused, so callers fall back to
  // the RGB device.
  if (!(deviceType == IID_IDirect3DRGBDevice)) return D3DERR_INVALID_DEVICE;
  if (const HRESULT hr = CheckTarget(target); FAILED(hr)) return hr;
  AddRef();
  *device = new Device(this, target);
  return D3D_OK;
}

}  // namespace detail
}  // namespace kvd3d
