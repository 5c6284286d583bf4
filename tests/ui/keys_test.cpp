// The key table: every key SDL reports on a PC keyboard has a virtual-key code, layouts keep
// their letters, the punctuation and the keypad get the codes programs test for.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/ui/sdl/sdl_keys.h"
#include "platform/ui/winuser.h"

namespace {

using kvplatform::ui::VirtualKeyFromSdl;

// Character and place are separate arguments because the tests pair them in ways one layout would
// not, such as SDLK_z at the Y place. Num Lock is on unless a caller says otherwise, and
// EveryRowIsReachedByItsKey relies on that: it compares each row's code with what the key gives
// under Num Lock.
SDL_Keysym Sym(SDL_Keycode sym, SDL_Scancode place, Uint16 mod = KMOD_NUM) {
  // Zeroed first, so the field not set below holds no stray value.
  SDL_Keysym k{};
  k.sym = sym;
  k.scancode = place;
  k.mod = mod;
  return k;
}

// The cases fix which half of the key decides. A character with a code of its own wins over its
// place: + at the right bracket's place gives VK_OEM_PLUS, not VK_OEM_6. A character without one
// falls back to the place: 0xE9 at the 2 place gives '2'. Left and right Shift share VK_SHIFT,
// while the two Windows keys stay apart.
TEST(KeyTable, KeysGetTheCodesProgramsTestFor) {
  struct Case {
    const char* what;
    SDL_Keycode sym;
    SDL_Scancode place;
    // Matters on the keypad: the 1 there is VK_NUMPAD0 + 1 with KMOD_NUM and VK_END with 0.
    Uint16 mod;
    // 0 stands for a key that has no virtual-key code, as the last case expects.
    WORD vk;
  };
  const Case cases[] = {
      {"a", SDLK_a, SDL_SCANCODE_A, KMOD_NUM, 'A'},
      {"z on a German layout (the y place)", SDLK_z, SDL_SCANCODE_Y, KMOD_NUM, 'Z'},
      {"0", SDLK_0, SDL_SCANCODE_0, KMOD_NUM, '0'},
      {"é on a French layout (the 2 place)", 0xE9, SDL_SCANCODE_2, KMOD_NUM, '2'},
      {"= (+ shifted)", SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_NUM, VK_OEM_PLUS},
      {"+ on a German layout", SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET, KMOD_NUM, VK_OEM_PLUS},
      {"-", SDLK_MINUS, SDL_SCANCODE_MINUS, KMOD_NUM, VK_OEM_MINUS},
      {",", SDLK_COMMA, SDL_SCANCODE_COMMA, KMOD_NUM, VK_OEM_COMMA},
      {".", SDLK_PERIOD, SDL_SCANCODE_PERIOD, KMOD_NUM, VK_OEM_PERIOD},
      {";", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, KMOD_NUM, VK_OEM_1},
      {"/", SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_NUM, VK_OEM_2},
      {"`", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_NUM, VK_OEM_3},
      {"[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, KMOD_NUM, VK_OEM_4},
      {"\\", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, KMOD_NUM, VK_OEM_5},
      {"]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, KMOD_NUM, VK_OEM_6},
      {"'", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, KMOD_NUM, VK_OEM_7},
      {"< beside left Shift", SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, KMOD_NUM, VK_OEM_102},
      {"ö on a German layout (the ; place)", 0xF6, SDL_SCANCODE_SEMICOLON, KMOD_NUM, VK_OEM_1},
      {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, VK_ADD},
      {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, VK_SUBTRACT},
      {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 0, VK_MULTIPLY},
      {"keypad /", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 0, VK_DIVIDE},
      {"keypad 1 with Num Lock", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM, VK_NUMPAD0 + 1},
      {"keypad 1 without", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, VK_END},
      {"keypad 5 without", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, VK_CLEAR},
      {"keypad . with Num Lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, VK_DECIMAL},
      {"keypad . without", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, VK_DELETE},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, VK_RETURN},
      {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, VK_F1},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, VK_F1 + 11},
      {"F13", SDLK_F13, SDL_SCANCODE_F13, 0, VK_F13},
      {"F24", SDLK_F24, SDL_SCANCODE_F24, 0, VK_F24},
      {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, VK_PRIOR},
      {"Print Screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 0, VK_SNAPSHOT},
      {"Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0, VK_PAUSE},
      {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0, VK_CAPITAL},
      {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, VK_SHIFT},
      {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, VK_SHIFT},
      {"right Ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0, VK_CONTROL},
      {"AltGr", SDLK_RALT, SDL_SCANCODE_RALT, 0, VK_MENU},
      {"left Windows", SDLK_LGUI, SDL_SCANCODE_LGUI, 0, VK_LWIN},
      {"right Windows", SDLK_RGUI, SDL_SCANCODE_RGUI, 0, VK_RWIN},
      {"menu key", SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, 0, VK_APPS},
      {"yen", 0, SDL_SCANCODE_INTERNATIONAL3, 0, VK_OEM_5},
      {"変換", 0, SDL_SCANCODE_INTERNATIONAL4, 0, VK_CONVERT},
      {"volume up", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 0, VK_VOLUME_UP},
      {"a key of no code", SDLK_KP_HEXADECIMAL, SDL_SCANCODE_KP_HEXADECIMAL, 0, 0},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which case
    // failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VirtualKeyFromSdl(Sym(c.sym, c.place, c.mod)), c.vk);
  }
}

// Walks the table itself, so a new row is tested without being listed here. The key is built from
// the half the row matches on, and the other half is made neutral.
TEST(KeyTable, EveryRowIsReachedByItsKey) {
  // A row shadowed by an earlier one would never give its code.
  for (const auto& row : kvplatform::ui::SdlKeyTable()) {
    SCOPED_TRACE(row.sym != SDLK_UNKNOWN ? SDL_GetKeyName(row.sym)
                                         : SDL_GetScancodeName(row.place));
    // A symbol row is reached from any place (the place rows come after it); a place row by a
    // character no symbol row names.
    const SDL_Keysym key = row.sym != SDLK_UNKNOWN ? Sym(row.sym, SDL_SCANCODE_UNKNOWN)
                                                   : Sym(0x2603 /* ☃ */, row.place);
    EXPECT_EQ(VirtualKeyFromSdl(key), row.vk);
  }
}

TEST(KeyTable, EveryKeyOfAPcKeyboardHasACode) {
  // SDL's own default key map (the one a US layout gives), through its dummy video driver.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");  // offered only when asked for by name
  // An ASSERT, because the loop below asks SDL for the key at each place and needs the key map
  // this call sets up.
  ASSERT_EQ(SDL_VideoInit(nullptr), 0) << SDL_GetError();
  // Ranges include both ends and follow SDL's scancode numbering, so the gaps between them are
  // places that need no code. SDL_SCANCODE_KP_HEXADECIMAL lies in such a gap, in keeping with the
  // 0 the first test expects for it.
  auto covered = [](int sc) {
    return (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_APPLICATION) ||
           (sc >= SDL_SCANCODE_KP_EQUALS && sc <= SDL_SCANCODE_SELECT) ||
           (sc >= SDL_SCANCODE_MUTE && sc <= SDL_SCANCODE_VOLUMEDOWN) ||
           sc == SDL_SCANCODE_INTERNATIONAL1 ||
           (sc >= SDL_SCANCODE_INTERNATIONAL3 && sc <= SDL_SCANCODE_INTERNATIONAL5) ||
           sc == SDL_SCANCODE_LANG1 || sc == SDL_SCANCODE_LANG2 ||
           (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) ||
           (sc >= SDL_SCANCODE_AUDIONEXT && sc <= SDL_SCANCODE_AC_BOOKMARKS) ||
           sc == SDL_SCANCODE_SLEEP || sc == SDL_SCANCODE_APP1 || sc == SDL_SCANCODE_APP2;
  };
  int checked = 0;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (!covered(sc)) continue;
    const auto place = static_cast<SDL_Scancode>(sc);
    SCOPED_TRACE(SDL_GetScancodeName(place));
    // Both lock states, since a keypad key takes a different code in each and could lack just one
    // of them.
    for (Uint16 mod : {Uint16(0), Uint16(KMOD_NUM)})
      EXPECT_NE(VirtualKeyFromSdl(Sym(SDL_GetKeyFromScancode(place), place, mod)), 0);
    // Counts places, not lookups: two lookups for one place add 1.
    ++checked;
  }
  // Video stops before the hint is cleared, so a later start in this process chooses its driver
  // afresh.
  SDL_VideoQuit();
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  // Guards against a loop that skips nearly everything and passes with nothing tested. The ranges
  // above let through 98 + 17 + 3 + 1 + 3 + 2 + 8 + 17 + 3 = 152 places, which leaves some room
  // for trimming them.
  EXPECT_GT(checked, 130);
}

}  // namespace
