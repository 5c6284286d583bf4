/*
 * Runs a tool's window from its options to its exit status. AddWindowOptions fills the
 * WindowOptions that RunWindow reads; RunWindow either hands control to the application's own loop
 * or steps frames itself, handling messages between them, and may end by calling SaveScreenshot.
 * Both the frame loop and its waits stop once the application terminates or a stop signal arrives.
 */
#include "tools/common/window.h"

#include <cstdint>

#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/png.h"
#include "platform/record/recorder.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/winuser.h"
#include "tools/common/run.h"

namespace kvtools {
namespace {

// The comparison is case-sensitive, and a text shorter than the ending never matches.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Running() { return !Application->Terminated() && !StopRequested(); }

// Handles messages as they come until the tick `due`, without using the processor.
void WaitUntil(DWORD due) {
  // The signed difference stays right when the 32-bit tick count wraps: with due at 5 and the
  // count at 0xFFFFFFFB it is 10, still to come.
  while (static_cast<std::int32_t>(due - GetTickCount()) > 0 && Running()) {
    Application->WaitMessageUntil(due);
    Application->ProcessMessages();
  }
}

}  // namespace

TForm* CreateMainForm(const std::string& caption, bool& quit) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption(caption);
  // The handler keeps a reference to the caller's flag, which must outlive the form's key events.
  form->OnKeyDown = [&quit](TObject*, WORD& key, TShiftState) {
    if (key == VK_ESCAPE) quit = true;
  };
  form->Show();
  return form;
}

// The readers store through references, so the options must live until parsing is done. The help
// shows the frame count held at the time of this call.
void AddWindowOptions(CommandLine& cli, WindowOptions& options, bool animated) {
  if (animated) {
    cli.Value(
        "", "--frames", "N",
        "frames before --screenshot is taken (default " + std::to_string(options.frames) + ")",
        "a whole number from 1 to 1000000", [&options](std::string_view text) {
          // The upper limit also keeps the value within an int; a rejected text leaves the count
          // as it was.
          const std::optional<std::int64_t> n = ReadInteger(text, 1, 1000000);
          if (n) options.frames = static_cast<int>(*n);
          return n.has_value();
        });
  }
  cli.Text("", "--screenshot", "FILE.png",
           animated ? "save the window after N frames (FILE.bmp: as a BMP), and end"
                    : "save the window once it is painted (FILE.bmp: as a BMP), and end",
           options.screenshot)
      .Value(
          "", "--record", "FILE",
          "record the program headless to a video file (.mp4, .mkv, .webm) or an animated picture (.gif, .webp)",
          "a video file that can be written", kvplatform::record::StartRecordingOption);
}

int RunWindow(TCustomForm& form, const WindowOptions& options, const FrameFunction& frame) {
  form.Show();
  // A screenshot needs the loop below even without a frame function, to count the passes before it
  // is taken.
  if (!frame && options.screenshot.empty()) {
    Application->Run();
  } else {
    DWORD due = GetTickCount();
    for (int n = 0; Running(); ++n) {
      if (frame && !frame(n)) break;
      Application->ProcessMessages();
      // Messages are handled first, so pending paints can reach the window before it is captured.
      // With 30 frames this is met at n = 29.
      if (!options.screenshot.empty() && n + 1 >= options.frames) {
        const std::string why = SaveScreenshot(form.Handle(), options.screenshot);
        if (why.empty()) return 0;
        Error("cannot write " + options.screenshot + ": " + why);
        return 1;
      }
      // Steps of 17, 17 and 16 ms add up to 50 ms for three frames, which whole milliseconds could
      // not give with equal steps.
      due += n % 3 == 2 ? 16 : 17;
      if (static_cast<std::int32_t>(due - GetTickCount()) > 0) WaitUntil(due);
      else due = GetTickCount();
    }
  }
  return StopRequested() ? StopStatus() : 0;
}

std::string SaveScreenshot(HWND window, const std::string& path) {
  const kvplatform::ui::RgbImage image = kvplatform::ui::CaptureWindow(window);
  if (image.width == 0) return "the window is gone";
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t c = image.At(x, y);
      // The lowest byte goes first, as 24-bit bitmap rows hold blue, green, red: 0x112233 is
      // stored as 33, 22, 11.
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
  }
  std::vector<std::uint8_t> bytes;
  if (EndsWith(path, ".bmp")) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    bytes = stream.Bytes();
  } else {
    bytes = kvgraphics::EncodePng(bitmap.View());
  }
  return kvplatform::ReplaceFile(path, bytes);
}

}  // namespace kvtools
