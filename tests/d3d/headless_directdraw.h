// A DirectDraw object and its Direct3D interface on a headless 64 × 64 window: what the 3D
// tests and benchmarks make before their targets and devices.
//
// Threads: made and used on one thread.
#pragma once

#include <memory>

#include "korvane/dx/d3d/d3d.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

namespace d3dtest {

using namespace kvd3d;

// Shows `form` on the headless video backend and fills `dd` and `d3d` (the caller owns both
// references); returns the first failing step's result, or DD_OK.
inline HRESULT OpenHeadlessDirectDraw(std::unique_ptr<TForm>& form, IDirectDraw7** dd,
                                      IDirect3D7** d3d) {
  kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
  CoInitialize(nullptr);
  form = std::make_unique<TForm>(nullptr);
  form->SetClientWidth(64);
  form->SetClientHeight(64);
  form->Show();
  HRESULT result = kvddraw::CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL,
                                             IID_IDirectDraw7, reinterpret_cast<void**>(dd));
  if (result == DD_OK) result = (*dd)->Initialize(nullptr);
  if (result == DD_OK) result = (*dd)->SetCooperativeLevel(form->Handle(), DDSCL_NORMAL);
  if (result == DD_OK)
    result = (*dd)->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d));
  return result;
}

}  // namespace d3dtest
