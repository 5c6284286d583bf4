// Tooltips: the hint window (THintWindow), a small framed window of the hint colour that shows
// a control's short hint below the pointer, and the application's hint state, which opens it
// once the pointer has rested on a control with a hint for Application->HintPause and closes it
// after HintHidePause, when the pointer moves to another hint, leaves the window, or a button
// or key is pressed. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/forms/form.h"
#include "platform/ui/forms/timer.h"

class THintWindow : public TCustomForm {
 public:
  explicit THintWindow(TComponent* AOwner);

  // The client size the text needs: wrapped to at most `maxWidth` pixels, with the margins.
  TRect CalcHintRect(int maxWidth, const std::string& text);
  // Shows `text` in a window whose top-left lies at `screen` (moved to fit the desktop).
  void ActivateHint(POINT screen, const std::string& text);
  void Paint() override;
};

namespace kvplatform::ui {

// What the application knows of the tooltip: whose hint is waiting or shown, where.
struct HintState {
  HintState();
  ~HintState();

  TTimer timer{nullptr};
  TCustomForm* form = nullptr;  // the form the pointer is on
  TControl* control = nullptr;  // whose hint is armed or shown (null: none)
  TRect area;                   // where that hint holds (form client coordinates)
  std::string text;
  POINT pointer{0, 0};  // the pointer on the screen
  bool shown = false;
  bool done = false;  // shown (or cancelled) and not to come again on this spot
  std::unique_ptr<THintWindow> window;
};

}  // namespace kvplatform::ui
