// SDL key symbols to the virtual-key codes the framework speaks in.
#pragma once

#include <SDL.h>

#include "platform/core/wintypes.h"

namespace kvplatform::ui {
// 0 for keys that have no virtual-key code here.
WORD VirtualKeyFromSdl(SDL_Keycode key);
unsigned ShiftBitsFromSdl(Uint16 mod);
}  // namespace kvplatform::ui
