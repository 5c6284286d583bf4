// Win32 user-interface constants and calls that the card and the controls speak in: message box
// flags and answers, virtual-key codes, the message box, the bell.
#pragma once

#include "platform/core/wintypes.h"

inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_YESNOCANCEL = 0x03;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A'…'Z', '0'…'9');
// VK_F1 … VK_F24 and VK_NUMPAD0 … VK_NUMPAD9 are consecutive. The VK_OEM_* codes name the
// punctuation keys by their place on a US keyboard, except VK_OEM_PLUS, VK_OEM_COMMA,
// VK_OEM_MINUS and VK_OEM_PERIOD, which are those characters' keys on any layout.
inline constexpr WORD VK_CANCEL = 0x03;
inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_TAB = 0x09;
inline constexpr WORD VK_CLEAR = 0x0C;
inline constexpr WORD VK_RETURN = 0x0D;
inline constexpr WORD VK_SHIFT = 0x10;
inline constexpr WORD VK_CONTROL = 0x11;
inline constexpr WORD VK_MENU = 0x12;  // Alt
inline constexpr WORD VK_PAUSE = 0x13;
inline constexpr WORD VK_CAPITAL = 0x14;
inline constexpr WORD VK_KANA = 0x15;
inline constexpr WORD VK_KANJI = 0x19;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_CONVERT = 0x1C;
inline constexpr WORD VK_NONCONVERT = 0x1D;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_PRIOR = 0x21;
inline constexpr WORD VK_NEXT = 0x22;
inline constexpr WORD VK_END = 0x23;
inline constexpr WORD VK_HOME = 0x24;
inline constexpr WORD VK_LEFT = 0x25;
inline constexpr WORD VK_UP = 0x26;
inline constexpr WORD VK_RIGHT = 0x27;
inline constexpr WORD VK_DOWN = 0x28;
inline constexpr WORD VK_SELECT = 0x29;
inline constexpr WORD VK_EXECUTE = 0x2B;
inline constexpr WORD VK_SNAPSHOT = 0x2C;  // Print Screen
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
inline constexpr WORD VK_HELP = 0x2F;
inline constexpr WORD VK_LWIN = 0x5B;
inline constexpr WORD VK_RWIN = 0x5C;
inline constexpr WORD VK_APPS = 0x5D;  // the menu key
inline constexpr WORD VK_SLEEP = 0x5F;
inline constexpr WORD VK_NUMPAD0 = 0x60;
inline constexpr WORD VK_MULTIPLY = 0x6A;
inline constexpr WORD VK_ADD = 0x6B;
inline constexpr WORD VK_SEPARATOR = 0x6C;
inline constexpr WORD VK_SUBTRACT = 0x6D;
inline constexpr WORD VK_DECIMAL = 0x6E;
inline constexpr WORD VK_DIVIDE = 0x6F;
inline constexpr WORD VK_F1 = 0x70;
inline constexpr WORD VK_F10 = 0x79;
inline constexpr WORD VK_F13 = 0x7C;
inline constexpr WORD VK_F24 = 0x87;
inline constexpr WORD VK_NUMLOCK = 0x90;
inline constexpr WORD VK_SCROLL = 0x91;
inline constexpr WORD VK_OEM_NEC_EQUAL = 0x92;  // the keypad's =
inline constexpr WORD VK_LSHIFT = 0xA0;
inline constexpr WORD VK_RSHIFT = 0xA1;
inline constexpr WORD VK_LCONTROL = 0xA2;
inline constexpr WORD VK_RCONTROL = 0xA3;
inline constexpr WORD VK_LMENU = 0xA4;
inline constexpr WORD VK_RMENU = 0xA5;
inline constexpr WORD VK_BROWSER_BACK = 0xA6;
inline constexpr WORD VK_BROWSER_FORWARD = 0xA7;
inline constexpr WORD VK_BROWSER_REFRESH = 0xA8;
inline constexpr WORD VK_BROWSER_STOP = 0xA9;
inline constexpr WORD VK_BROWSER_SEARCH = 0xAA;
inline constexpr WORD VK_BROWSER_FAVORITES = 0xAB;
inline constexpr WORD VK_BROWSER_HOME = 0xAC;
inline constexpr WORD VK_VOLUME_MUTE = 0xAD;
inline constexpr WORD VK_VOLUME_DOWN = 0xAE;
inline constexpr WORD VK_VOLUME_UP = 0xAF;
inline constexpr WORD VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr WORD VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr WORD VK_MEDIA_STOP = 0xB2;
inline constexpr WORD VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr WORD VK_LAUNCH_MAIL = 0xB4;
inline constexpr WORD VK_LAUNCH_MEDIA_SELECT = 0xB5;
inline constexpr WORD VK_LAUNCH_APP1 = 0xB6;
inline constexpr WORD VK_LAUNCH_APP2 = 0xB7;
inline constexpr WORD VK_OEM_1 = 0xBA;       // ; :
inline constexpr WORD VK_OEM_PLUS = 0xBB;    // = +
inline constexpr WORD VK_OEM_COMMA = 0xBC;   // , <
inline constexpr WORD VK_OEM_MINUS = 0xBD;   // - _
inline constexpr WORD VK_OEM_PERIOD = 0xBE;  // . >
inline constexpr WORD VK_OEM_2 = 0xBF;       // / ?
inline constexpr WORD VK_OEM_3 = 0xC0;       // ` ~
inline constexpr WORD VK_OEM_4 = 0xDB;       // [ {
inline constexpr WORD VK_OEM_5 = 0xDC;       // \ |
inline constexpr WORD VK_OEM_6 = 0xDD;       // ] }
inline constexpr WORD VK_OEM_7 = 0xDE;       // ' "
inline constexpr WORD VK_OEM_102 = 0xE2;     // the key between left Shift and Z (< > or ろ)
inline constexpr WORD VK_CRSEL = 0xF7;
inline constexpr WORD VK_EXSEL = 0xF8;

inline constexpr UINT MB_BEEP_DEFAULT = 0xFFFFFFFFu;
// A short sound (the default beep); nothing when no sound can be made.
BOOL MessageBeep(UINT type);
// A modal message box over `owner` (null: none), drawn by the form framework
// (platform/ui/forms/message_box.h); `caption` null means "Error". Returns IDOK, IDCANCEL, IDYES
// or IDNO.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
