// A form's menu bar: drawn into the top rows of the window, with a drop-down list for the open
// top item; driven by the mouse (click a top item, then an entry) and by the keyboard (Alt or
// F10 opens, Alt+letter opens that item, arrows move, Enter chooses, Escape closes).
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/canvas.h"
#include "platform/ui/forms/menu.h"

class TCustomForm;

namespace kvplatform::ui {

class MenuBar {
 public:
  static constexpr int kBarHeight = 20;
  static constexpr int kItemHeight = 19;
  static constexpr int kLineHeight = 9;

  explicit MenuBar(TCustomForm& form);
  ~MenuBar();

  // Draws the bar across `width` pixels and, when open, the drop-down, on a canvas whose
  // (0, 0) is the window content's top-left.
  void Paint(TCanvas& canvas, int width);
  bool Open() const { return open_.has_value(); }
  // The drop-down's area in content coordinates (empty when closed).
  TRect DropDownRect();

  // Input in content coordinates; true when the menu took it.
  bool MouseDown(int x, int y);
  bool MouseUp(int x, int y);
  bool MouseMove(int x, int y);
  bool KeyDown(WORD key, TShiftState shift);
  bool KeyUp(WORD key);
  // Chooses a path of captions ("File/Exit", accelerator marks ignored) with simulated clicks.
  bool ClickPath(const std::string& path);

  void OpenItem(int index, bool selectFirst);
  void CloseMenu();

  TRect TopItemRect(int index);
  TRect EntryRect(int index);

 private:
  TMenuItem* Top(int index) const;
  int TopCount() const;
  int TopAt(int x, int y);
  int EntryAt(int x, int y);
  TMenuItem* Entry(int index) const;
  void Choose(TMenuItem* item);
  void Changed();
  TCanvas& Measure();

  TCustomForm& form_;
  std::optional<int> open_;  // the open top item
  std::optional<int> hot_;   // highlighted entry of the drop-down
  bool altPressed_ = false;  // Alt went down with no other key yet
  TFont font_;
  std::unique_ptr<TCanvas> measure_;
};

// Caption without accelerator marks ("&File" → "File", "&&" → "&").
std::string StripAccelerator(const std::string& caption);
// The accelerator letter, upper-cased (0 when none).
char AcceleratorOf(const std::string& caption);

}  // namespace kvplatform::ui
