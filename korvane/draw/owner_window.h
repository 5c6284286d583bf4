// What the renderer needs of its owner in the form framework: the window of an owner that is a
// windowed control, and a form whose client area is made to fit the back surface.
#pragma once

#include "platform/core/component.h"
#include "platform/core/wintypes.h"

namespace KorvaneDrawSystem {

// The window handle of `owner` when it is a windowed control (its window made if it has none
// yet), else null.
HWND OwnerWindow(TComponent* owner);

// When `owner` is a form whose window is `window`, resizes it so that its client area is exactly
// width × height.
void FitOwnerFormClient(TComponent* owner, HWND window, int width, int height);

}  // namespace KorvaneDrawSystem
