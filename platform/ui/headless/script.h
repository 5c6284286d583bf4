// Scripted input for headless runs (KORVANE_VIDEO=headless). Each input is delivered once the
// tick count (GetTickCount) has reached its time; under the virtual clock a waiting message loop
// jumps straight to the next scripted time, and a busy wait reaches it 1 ms per round.
// When the message loop waits with nothing left in the script, the headless user closes the
// main form, so a headless run always ends.
//
// The same script can come from the environment, read when the headless window system opens:
//   KORVANE_HEADLESS_SCRIPT="1500:key:13;2000:key:32;4000:menu:File/Exit;900:close;
//                            1200:click:40,10;3000:capture:frame.png;2500:text:12;
//                            2600:compose:にほん;2700:text:日本;3100:rclick:40,10;
//                            3200:move:50,60;3300:drag:10,10,90,40;3400:wheel:50,60,-120"
//   KORVANE_HEADLESS_ANSWERS="yes;no"   (answers of the next message boxes, in order)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/wintypes.h"

namespace kvplatform::headless {

// A key pressed and released (virtual-key code; shift bits kShift, kCtrl, kAlt of
// window_system.h) in the active window.
void KeyAt(std::uint32_t tick, WORD key, unsigned shift = 0);
// Text typed or committed by an input method (UTF-8), as the window system delivers it after
// the keys that typed it: each character reaches the focused control's KeyPress.
void TextAt(std::uint32_t tick, const std::string& utf8);
// An input method's composition so far (empty: given up); caret in code points (-1: at its end).
void ComposeAt(std::uint32_t tick, const std::string& utf8, int caret = -1);
// The close button of the active window.
void CloseAt(std::uint32_t tick);
// A mouse click (press and release; button 1 left, 2 right, 3 middle) at content coordinates
// of the active window.
void ClickAt(std::uint32_t tick, int x, int y, int button = 1, unsigned shift = 0);
// A button pressed or released alone, and the pointer moved (with whatever buttons are held).
void MouseDownAt(std::uint32_t tick, int x, int y, int button = 1, unsigned shift = 0);
void MouseUpAt(std::uint32_t tick, int x, int y, int button = 1, unsigned shift = 0);
void MouseMoveAt(std::uint32_t tick, int x, int y, unsigned shift = 0);
// A drag: the button pressed at (x1, y1), the pointer moved to (x2, y2) in `steps` moves 1 ms
// apart, and released there.
void DragAt(std::uint32_t tick, int x1, int y1, int x2, int y2, int button = 1, int steps = 4);
// The wheel turned by `delta` (120 a notch, more than 0 away from the user) over (x, y).
void WheelAt(std::uint32_t tick, int x, int y, int delta, unsigned shift = 0);
// Opens the menu path ("File/Exit") with the mouse, item by item, as a user would.
void MenuAt(std::uint32_t tick, const std::string& path);
// Saves the active window's whole content (menu bar included) as a PNG file.
void CaptureAt(std::uint32_t tick, const std::string& pngPath);

// The answer (IDOK, IDCANCEL, IDYES, IDNO) of the next message box; unanswered boxes take
// their first button (OK or Yes).
void AnswerNextBox(int answer);

struct ShownBox {
  std::string text, caption;
  int answer = 0;
  std::uint32_t tick = 0;
};
// Every message box shown since the last ResetScript, in order.
std::vector<ShownBox> ShownBoxes();
// Every text the exception box showed since the last ResetScript.
std::vector<std::string> ShownErrors();
// How often the program has beeped since the last ResetScript.
int BeepsHeard();
// Scripted inputs not delivered yet.
int PendingInputs();
// Forgets the pending script, the answers and the logs.
void ResetScript();

}  // namespace kvplatform::headless
