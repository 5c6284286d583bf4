// The one harness of the windowed tools (the demos and the model viewer): the options they all
// take, showing the form, the frame loop at one pace, and the screenshot that ends a run.
//
//   kvtools::WindowOptions window{90};
//   kvtools::AddWindowOptions(cli, window, true);  // --frames, --screenshot, --record
//   ...
//   return kvtools::RunWindow(*form, window, [&](int frame) { Draw(frame); return !quit; });
//
// Pace: frames come on a fixed schedule of 60 a second (50 ms every three frames); between
// frames the program handles its messages as they come and uses no processor, and a late frame
// moves the schedule rather than rushing to catch up. A form without a frame function is drawn
// by its own paint messages.
//
// Ending: the application terminated (the window closed, a stop signal), the frame function
// returning false, or the screenshot taken. Errors go through run.h: "<program>: <text>" on
// stderr and exit status 1.
//
// Main (user-interface) thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/core/wintypes.h"
#include "tools/common/cli.h"

class TCustomForm;
class TForm;

namespace kvtools {

struct WindowOptions {
  explicit WindowOptions(int defaultFrames) : frames(defaultFrames) {}
  int frames;              // frames shown before the screenshot is taken
  std::string screenshot;  // empty: run until the window closes
};

// The main form of a windowed tool, created by the application, captioned `caption` and shown,
// so that components can open their devices on it; Escape sets `quit`, which the tool's frame
// function answers by ending the run.
TForm* CreateMainForm(const std::string& caption, bool& quit);

// Adds --screenshot FILE, --record FILE and, for a program that animates, --frames N.
void AddWindowOptions(CommandLine& cli, WindowOptions& options, bool animated);

// Draws frame number `frame` (0, 1, ...); false ends the run.
using FrameFunction = std::function<bool(int frame)>;

// Shows `form` and runs it until it ends (see above). Returns the exit status: 0, 1 when the
// screenshot cannot be written, or the stop signal's status.
int RunWindow(TCustomForm& form, const WindowOptions& options, const FrameFunction& frame = {});

// Saves what `window` shows as a PNG file, or a 24-bit BMP when the name ends in ".bmp", through
// a temporary file, so a failed write leaves what was there. Empty on success, else why not (the
// system's reason for a file that cannot be written).
std::string SaveScreenshot(HWND window, const std::string& path);

}  // namespace kvtools
