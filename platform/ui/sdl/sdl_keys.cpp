/*
 * Translates an SDL key event into a Windows virtual-key code and its modifier state into the
 * framework's shift bits. A key goes through a fixed series of attempts, and the first that
 * answers wins: letters and digits by symbol, keypad navigation, the table by symbol, the table by
 * place, and last the US letter or digit at that place. The order matters, because one key can
 * match at more than one stage. The window system's Translate puts the results into its input
 * events and drops a key whose code is 0.
 */
#include "platform/ui/sdl/sdl_keys.h"

#include <array>

#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {
namespace {

// Marks rows that are found by symbol alone. The lookup never compares the place of such a row, so
// the value serves only the reader of the table.
constexpr SDL_Scancode kAnyPlace = SDL_SCANCODE_UNKNOWN;

// By symbol first (sym set, place kAnyPlace), then by place for symbols of no row (sym
// SDLK_UNKNOWN): the punctuation of other layouts and the keys SDL gives no symbol.
constexpr auto kTable = std::to_array<SdlKeyRow>({
    // Editing and whitespace
    {SDLK_BACKSPACE, kAnyPlace, VK_BACK},
    {SDLK_TAB, kAnyPlace, VK_TAB},
    {SDLK_RETURN, kAnyPlace, VK_RETURN},
    {SDLK_RETURN2, kAnyPlace, VK_RETURN},
    {SDLK_KP_ENTER, kAnyPlace, VK_RETURN},
    {SDLK_ESCAPE, kAnyPlace, VK_ESCAPE},
    {SDLK_SPACE, kAnyPlace, VK_SPACE},
    {SDLK_CLEAR, kAnyPlace, VK_CLEAR},
    {SDLK_CANCEL, kAnyPlace, VK_CANCEL},
    // Navigation
    {SDLK_PAGEUP, kAnyPlace, VK_PRIOR},
    {SDLK_PAGEDOWN, kAnyPlace, VK_NEXT},
    {SDLK_END, kAnyPlace, VK_END},
    {SDLK_HOME, kAnyPlace, VK_HOME},
    {SDLK_LEFT, kAnyPlace, VK_LEFT},
    {SDLK_UP, kAnyPlace, VK_UP},
    {SDLK_RIGHT, kAnyPlace, VK_RIGHT},
    {SDLK_DOWN, kAnyPlace, VK_DOWN},
    {SDLK_INSERT, kAnyPlace, VK_INSERT},
    {SDLK_DELETE, kAnyPlace, VK_DELETE},
    {SDLK_SELECT, kAnyPlace, VK_SELECT},
    {SDLK_EXECUTE, kAnyPlace, VK_EXECUTE},
    {SDLK_HELP, kAnyPlace, VK_HELP},
    {SDLK_PRINTSCREEN, kAnyPlace, VK_SNAPSHOT},
    {SDLK_SCROLLLOCK, kAnyPlace, VK_SCROLL},
    {SDLK_PAUSE, kAnyPlace, VK_PAUSE},
    {SDLK_CAPSLOCK, kAnyPlace, VK_CAPITAL},
    {SDLK_NUMLOCKCLEAR, kAnyPlace, VK_NUMLOCK},
    {SDLK_CRSEL, kAnyPlace, VK_CRSEL},
    {SDLK_EXSEL, kAnyPlace, VK_EXSEL},
    // Modifiers: both sides give the key's code; the Windows keys and the menu key
    {SDLK_LSHIFT, kAnyPlace, VK_SHIFT},
    {SDLK_RSHIFT, kAnyPlace, VK_SHIFT},
    {SDLK_LCTRL, kAnyPlace, VK_CONTROL},
    {SDLK_RCTRL, kAnyPlace, VK_CONTROL},
    {SDLK_LALT, kAnyPlace, VK_MENU},
    {SDLK_RALT, kAnyPlace, VK_MENU},
    {SDLK_MODE, kAnyPlace, VK_MENU},  // AltGr on some layouts
    {SDLK_LGUI, kAnyPlace, VK_LWIN},
    {SDLK_RGUI, kAnyPlace, VK_RWIN},
    {SDLK_APPLICATION, kAnyPlace, VK_APPS},
    {SDLK_MENU, kAnyPlace, VK_APPS},
    {SDLK_SLEEP, kAnyPlace, VK_SLEEP},
    // Keypad (digits and the decimal point: with Num Lock; see KeypadNavigation)
    {SDLK_KP_0, kAnyPlace, VK_NUMPAD0},
    {SDLK_KP_1, kAnyPlace, VK_NUMPAD0 + 1},
    {SDLK_KP_2, kAnyPlace, VK_NUMPAD0 + 2},
    {SDLK_KP_3, kAnyPlace, VK_NUMPAD0 + 3},
    {SDLK_KP_4, kAnyPlace, VK_NUMPAD0 + 4},
    {SDLK_KP_5, kAnyPlace, VK_NUMPAD0 + 5},
    {SDLK_KP_6, kAnyPlace, VK_NUMPAD0 + 6},
    {SDLK_KP_7, kAnyPlace, VK_NUMPAD0 + 7},
    {SDLK_KP_8, kAnyPlace, VK_NUMPAD0 + 8},
    {SDLK_KP_9, kAnyPlace, VK_NUMPAD0 + 9},
    {SDLK_KP_PERIOD, kAnyPlace, VK_DECIMAL},
    {SDLK_KP_MULTIPLY, kAnyPlace, VK_MULTIPLY},
    {SDLK_KP_PLUS, kAnyPlace, VK_ADD},
    {SDLK_KP_COMMA, kAnyPlace, VK_SEPARATOR},
    {SDLK_SEPARATOR, kAnyPlace, VK_SEPARATOR},
    {SDLK_KP_MINUS, kAnyPlace, VK_SUBTRACT},
    {SDLK_KP_DIVIDE, kAnyPlace, VK_DIVIDE},
    {SDLK_KP_EQUALS, kAnyPlace, VK_OEM_NEC_EQUAL},
    // Function keys
    {SDLK_F1, kAnyPlace, VK_F1},
    {SDLK_F2, kAnyPlace, VK_F1 + 1},
    {SDLK_F3, kAnyPlace, VK_F1 + 2},
    {SDLK_F4, kAnyPlace, VK_F1 + 3},
    {SDLK_F5, kAnyPlace, VK_F1 + 4},
    {SDLK_F6, kAnyPlace, VK_F1 + 5},
    {SDLK_F7, kAnyPlace, VK_F1 + 6},
    {SDLK_F8, kAnyPlace, VK_F1 + 7},
    {SDLK_F9, kAnyPlace, VK_F1 + 8},
    {SDLK_F10, kAnyPlace, VK_F1 + 9},
    {SDLK_F11, kAnyPlace, VK_F1 + 10},
    {SDLK_F12, kAnyPlace, VK_F1 + 11},
    {SDLK_F13, kAnyPlace, VK_F13},
    {SDLK_F14, kAnyPlace, VK_F13 + 1},
    {SDLK_F15, kAnyPlace, VK_F13 + 2},
    {SDLK_F16, kAnyPlace, VK_F13 + 3},
    {SDLK_F17, kAnyPlace, VK_F13 + 4},
    {SDLK_F18, kAnyPlace, VK_F13 + 5},
    {SDLK_F19, kAnyPlace, VK_F13 + 6},
    {SDLK_F20, kAnyPlace, VK_F13 + 7},
    {SDLK_F21, kAnyPlace, VK_F13 + 8},
    {SDLK_F22, kAnyPlace, VK_F13 + 9},
    {SDLK_F23, kAnyPlace, VK_F13 + 10},
    {SDLK_F24, kAnyPlace, VK_F24},
    // Punctuation that keeps its code on every layout
    {SDLK_EQUALS, kAnyPlace, VK_OEM_PLUS},
    {SDLK_PLUS, kAnyPlace, VK_OEM_PLUS},
    {SDLK_COMMA, kAnyPlace, VK_OEM_COMMA},
    {SDLK_MINUS, kAnyPlace, VK_OEM_MINUS},
    {SDLK_PERIOD, kAnyPlace, VK_OEM_PERIOD},
    // Media and browser keys
    {SDLK_AC_BACK, kAnyPlace, VK_BROWSER_BACK},
    {SDLK_AC_FORWARD, kAnyPlace, VK_BROWSER_FORWARD},
    {SDLK_AC_REFRESH, kAnyPlace, VK_BROWSER_REFRESH},
    {SDLK_AC_STOP, kAnyPlace, VK_BROWSER_STOP},
    {SDLK_AC_SEARCH, kAnyPlace, VK_BROWSER_SEARCH},
    {SDLK_AC_BOOKMARKS, kAnyPlace, VK_BROWSER_FAVORITES},
    {SDLK_AC_HOME, kAnyPlace, VK_BROWSER_HOME},
    {SDLK_WWW, kAnyPlace, VK_BROWSER_HOME},
    {SDLK_COMPUTER, kAnyPlace, VK_LAUNCH_APP1},
    {SDLK_CALCULATOR, kAnyPlace, VK_LAUNCH_APP2},
    {SDLK_MUTE, kAnyPlace, VK_VOLUME_MUTE},
    {SDLK_AUDIOMUTE, kAnyPlace, VK_VOLUME_MUTE},
    {SDLK_VOLUMEDOWN, kAnyPlace, VK_VOLUME_DOWN},
    {SDLK_VOLUMEUP, kAnyPlace, VK_VOLUME_UP},
    {SDLK_AUDIONEXT, kAnyPlace, VK_MEDIA_NEXT_TRACK},
    {SDLK_AUDIOPREV, kAnyPlace, VK_MEDIA_PREV_TRACK},
    {SDLK_AUDIOSTOP, kAnyPlace, VK_MEDIA_STOP},
    {SDLK_AUDIOPLAY, kAnyPlace, VK_MEDIA_PLAY_PAUSE},
    {SDLK_MAIL, kAnyPlace, VK_LAUNCH_MAIL},
    {SDLK_MEDIASELECT, kAnyPlace, VK_LAUNCH_MEDIA_SELECT},
    {SDLK_APP1, kAnyPlace, VK_LAUNCH_APP1},
    {SDLK_APP2, kAnyPlace, VK_LAUNCH_APP2},
    // The other punctuation by its place on a US keyboard, whatever the layout prints there
    {SDLK_UNKNOWN, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDLK_UNKNOWN, SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDLK_UNKNOWN, SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDLK_UNKNOWN, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDLK_UNKNOWN, SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDLK_UNKNOWN, SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDLK_UNKNOWN, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDLK_UNKNOWN, SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDLK_UNKNOWN, SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
    {SDLK_UNKNOWN, SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDLK_UNKNOWN, SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDLK_UNKNOWN, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDLK_UNKNOWN, SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    // Japanese keyboards: ろ, the yen key, 変換, 無変換, and the Korean and Japanese toggles
    {SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
    {SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5},
    {SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT},
    {SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT},
    {SDLK_UNKNOWN, SDL_SCANCODE_LANG1, VK_KANA},
    {SDLK_UNKNOWN, SDL_SCANCODE_LANG2, VK_KANJI},
});

// A key a layout puts on a letter or digit place and that types no ASCII letter (é, ü): the
// letter or digit of that place on a US keyboard.
WORD ByLetterPlace(SDL_Scancode place) {
  // SDL numbers the letter places A to Z without gaps, so the distance from A is also the distance
  // from 'A'. The result names the US key, not what the layout prints there: on a French keyboard
  // é lies on the 2 place and gives '2'.
  if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z)
    return static_cast<WORD>('A' + (place - SDL_SCANCODE_A));
  if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_9)
    return static_cast<WORD>('1' + (place - SDL_SCANCODE_1));
  // SDL puts the 0 place after 9, not before 1. Taken into the range above it would come out as
  // '1' + 9, which is a colon and not '0'.
  if (place == SDL_SCANCODE_0) return '0';
  // No stage is left after this one, so 0 here becomes the final answer that the key has no code.
  return 0;
}

// The keypad without Num Lock: the navigation keys printed under the digits.
WORD KeypadNavigation(SDL_Keycode sym) {
  // Covers the keys that have a second meaning. The keypad's operators and Enter fall to the
  // default, and the 0 it returns sends the caller on to the table, so they give the same code
  // with or without Num Lock.
  switch (sym) {
    case SDLK_KP_0: return VK_INSERT;
    case SDLK_KP_1: return VK_END;
    case SDLK_KP_2: return VK_DOWN;
    case SDLK_KP_3: return VK_NEXT;
    case SDLK_KP_4: return VK_LEFT;
    // The middle key has no arrow; Windows reports it as VK_CLEAR when Num Lock is off.
    case SDLK_KP_5: return VK_CLEAR;
    case SDLK_KP_6: return VK_RIGHT;
    case SDLK_KP_7: return VK_HOME;
    case SDLK_KP_8: return VK_UP;
    case SDLK_KP_9: return VK_PRIOR;
    case SDLK_KP_PERIOD: return VK_DELETE;
    default: return 0;
  }
}

}  // namespace

// The span points into the constant table itself, which lasts as long as the program, so callers
// may keep it.
std::span<const SdlKeyRow> SdlKeyTable() { return kTable; }

WORD VirtualKeyFromSdl(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  // SDL's letter symbols are the lower-case ones whether or not Shift is held, while virtual-key
  // codes use the capitals: z is 25 past a, giving 'A' + 25, which is 'Z'.
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<WORD>('A' + (sym - SDLK_a));
  // Only keys whose own symbol is a digit stop here. The French key that types & on the 1 place
  // matches no row of the table either, and gets its '1' from ByLetterPlace at the end.
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<WORD>('0' + (sym - SDLK_0));
  // Has to come before the table, which lists the same keypad symbols as digits and would answer
  // first. Keypad 7 gives VK_HOME here without Num Lock, and VK_NUMPAD0 + 7 from the table with
  // it.
  if (!(key.mod & KMOD_NUM))
    if (const WORD nav = KeypadNavigation(sym)) return nav;
  // Rows without a symbol are skipped; otherwise a key to which SDL gives no symbol would match
  // the first of them and come out as VK_OEM_1, wherever it lies.
  for (const SdlKeyRow& row : kTable)
    if (row.sym != SDLK_UNKNOWN && row.sym == sym) return row.vk;
  // Reached only when the symbol has no row, so a layout that moves a known symbol to another
  // place keeps that symbol's code. The German ö has none and lies on the US semicolon place, so
  // it gives VK_OEM_1. Testing for the missing symbol matters here too: a key with an unknown
  // place would otherwise match the very first row, Backspace.
  for (const SdlKeyRow& row : kTable)
    if (row.sym == SDLK_UNKNOWN && row.place == key.scancode) return row.vk;
  return ByLetterPlace(key.scancode);
}

// Each SDL mask used here joins the left and right key, so either side sets the one bit. The lock
// states and the Windows keys add nothing: right Shift with Num Lock on gives kShift alone, and
// left Ctrl with left Alt gives kCtrl and kAlt together.
unsigned ShiftBitsFromSdl(Uint16 mod) {
  unsigned bits = 0;
  if (mod & KMOD_SHIFT) bits |= kShift;
  if (mod & KMOD_CTRL) bits |= kCtrl;
  if (mod & KMOD_ALT) bits |= kAlt;
  return bits;
}

}  // namespace kvplatform::ui
