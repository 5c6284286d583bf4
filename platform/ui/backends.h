// The backends' factories, for the window system's selection only.
#pragma once

#include <memory>

#include "platform/ui/window_system.h"

namespace kvplatform::ui {
std::unique_ptr<WindowSystem> MakeSdlWindowSystem();
std::unique_ptr<WindowSystem> MakeHeadlessWindowSystem();
// What WakeInputWait calls: a backend whose input wait can be cut short from another thread
// installs it once (a function safe to call from any thread at any time, also after the
// backend is gone).
void SetInputWaker(void (*waker)());
}  // namespace kvplatform::ui
