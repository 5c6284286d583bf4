// SDL's keys to the virtual-key codes the framework speaks in, from one table. Letters and
// digits follow the layout (the key that types Z is 'Z' wherever it lies); VK_OEM_PLUS, COMMA,
// MINUS and PERIOD follow their characters; the other punctuation keys, and keys whose
// character has no code of its own (an accented letter), are named by their place on a US
// keyboard. Without Num Lock the keypad's digits are the navigation keys printed on them.
// Left and right Shift, Ctrl and Alt both give the key's one code (VK_SHIFT, VK_CONTROL,
// VK_MENU), as key messages carry them; the Windows keys keep their sides.
// Pure functions; any thread.
#pragma once

#include <SDL.h>

#include <span>

#include "platform/core/wintypes.h"

namespace kvplatform::ui {

// 0 for keys that have no virtual-key code.
WORD VirtualKeyFromSdl(const SDL_Keysym& key);
unsigned ShiftBitsFromSdl(Uint16 mod);

// One row of the table: a key by its symbol, or (symbol SDLK_UNKNOWN) by its place.
struct SdlKeyRow {
  SDL_Keycode sym;
  SDL_Scancode place;
  WORD vk;
};
// The whole table, for tests and for documentation.
std::span<const SdlKeyRow> SdlKeyTable();

}  // namespace kvplatform::ui
