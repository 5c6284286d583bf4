// The framework's message boxes (Application->MessageBox, MessageBox, the exception box): a
// modal form with the caption, an icon, the text laid out as a word-wrapped label lays it out
// (the same fonts, the same line breaking) and a row of buttons, centred on its owner's window,
// or on the screen without one.
//
// Keys: Enter or Space presses the focused button (the default one at first); the arrows and
// Tab move the focus; Escape and the window's close button give the box's cancel answer (Cancel
// when there is one, else No, else OK); Y and N press Yes and No. A box comes back with its
// cancel answer when the application is terminated meanwhile (a signal, the desktop's quit).
//
// A backend that answers boxes itself (headless: the script) does so; when no window can be
// made, the backend's own box is the last resort. Main (user-interface) thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/window_system.h"

namespace kvplatform::ui {

// Where the parts of a box lie, in its client coordinates.
struct MessageBoxLayout {
  int width = 0, height = 0;  // the client area
  TRect icon;                 // empty without an icon
  TRect text;                 // the label with the text
  std::vector<TRect> buttons;
  std::vector<int> answers;  // IDOK, IDCANCEL, IDYES or IDNO of each button, left to right
  int cancelAnswer = 0;      // what Escape and closing the box answer
};

// The font of message boxes (the text and the buttons).
void AssignMessageBoxFont(TFont& font);
// How the text is drawn in its rectangle: as a word-wrapped label without accelerators draws.
inline constexpr UINT kMessageBoxTextFlags = DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;
// Text wider than this wraps.
inline constexpr int kMessageBoxTextWidth = 560;

MessageBoxLayout LayOutMessageBox(const BoxRequest& request);

// Shows the box and waits for its answer (IDOK, IDCANCEL, IDYES or IDNO).
int ShowMessageForm(const BoxRequest& request);

// A request from Win32 message box flags (MB_YESNO, MB_ICONERROR, MB_DEFBUTTON2 …).
BoxRequest BoxRequestFromFlags(const std::string& text, const std::string& caption, UINT flags);

}  // namespace kvplatform::ui
