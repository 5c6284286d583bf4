/*
 * Sounds the window system's beep whatever type the caller passes.
 */
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"

BOOL MessageBeep(UINT) {
  kvplatform::ui::WindowSystem::Get().Beep();
  return 1;
}
