// A context menu: a list of commands opened at a point of a form, over its controls, chosen with
// the mouse or the keyboard (arrows, Enter, the accelerator letter; Escape or a click elsewhere
// closes it). TrackPopupMenu waits for the choice while messages go on being processed, as a
// menu does. User-interface thread only.
#pragma once

#include <string>
#include <vector>

class TControl;

namespace kvplatform::ui {

struct PopupItem {
  std::string caption;  // "-" is a separator line; "&" marks the accelerator
  bool enabled = true;
};

// Opens the menu at (x, y) of the owner's form client area (moved to fit inside it) and returns
// the index of the chosen item, or -1 when it was closed without a choice.
int TrackPopupMenu(TControl& owner, const std::vector<PopupItem>& items, int x, int y);

}  // namespace kvplatform::ui
