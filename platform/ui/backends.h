// The backends' factories, for the window system's selection only.
#pragma once

#include <memory>

#include "platform/ui/window_system.h"

namespace kvplatform::ui {
std::unique_ptr<WindowSystem> MakeSdlWindowSystem();
std::unique_ptr<WindowSystem> MakeHeadlessWindowSystem();
}  // namespace kvplatform::ui
