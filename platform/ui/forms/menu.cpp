/*
 * Keeps trees of menu items and turns a shortcut key or a choice from a popup list into a Click on
 * the matching item. Each item points to its children and back to its parent, and adding, removing
 * and destroying keep both links in step. A change climbs from the item to its root, where a main
 * menu passes it on through OnChange; shortcut lookup runs the other way, from the root down.
 */
#include "platform/ui/forms/menu.h"

#include <algorithm>

#include "platform/ui/forms/popup_menu.h"

#include "platform/ui/winuser.h"

// The key is cut to its low byte so that it cannot run into the modifier bits: Ctrl with key 0x53
// gives 0x4053.
TShortCut ShortCut(WORD key, TShiftState shift) {
  TShortCut s = key & 0xFF;
  if (shift.Contains(ssShift)) s |= scShift;
  if (shift.Contains(ssCtrl)) s |= scCtrl;
  if (shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

std::string ShortCutToText(TShortCut shortCut) {
  const WORD key = shortCut & 0xFF;
  std::string name;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    name = std::string(1, static_cast<char>(key));
  } else if (key >= VK_F1 && key <= VK_F24) {
    name = "F";
    name += std::to_string(key - VK_F1 + 1);
  } else {
    switch (key) {
      case VK_BACK: name = "BkSp"; break;
      case VK_TAB: name = "Tab"; break;
      case VK_RETURN: name = "Enter"; break;
      case VK_ESCAPE: name = "Esc"; break;
      case VK_SPACE: name = "Space"; break;
      case VK_PRIOR: name = "PgUp"; break;
      case VK_NEXT: name = "PgDn"; break;
      case VK_END: name = "End"; break;
      case VK_HOME: name = "Home"; break;
      case VK_LEFT: name = "Left"; break;
      case VK_UP: name = "Up"; break;
      case VK_RIGHT: name = "Right"; break;
      case VK_DOWN: name = "Down"; break;
      case VK_INSERT: name = "Ins"; break;
      case VK_DELETE: name = "Del"; break;
      // A key without a name here gives an empty text, even when modifiers are set.
      default: return {};
    }
  }
  std::string text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // Unlinking keeps a dead pointer out of the parent's list. The children are only orphaned, not
  // deleted.
  if (parent_) parent_->Remove(this);
  for (TMenuItem* item : items_) item->parent_ = nullptr;
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed();
}

void TMenuItem::SetEnabled(bool value) {
  enabled_ = value;
  Changed();
}

void TMenuItem::SetVisible(bool value) {
  visible_ = value;
  Changed();
}

void TMenuItem::Add(TMenuItem* item) {
  // An item has one parent at a time; adding it again to the same parent moves it to the end.
  if (item->parent_) item->parent_->Remove(item);
  item->parent_ = this;
  items_.push_back(item);
  Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
  if (std::erase(items_, item)) item->parent_ = nullptr;
  Changed();
}

void TMenuItem::Click() {
  if (enabled_ && OnClick) OnClick(this);
}

void TMenuItem::Changed() {
  // Only a main menu's root has menu_ set, so changes in popup menus and detached trees notify
  // nobody.
  TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  if (root->menu_ && root->menu_->OnChange) root->menu_->OnChange();
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), root_(nullptr) {
  root_.menu_ = this;
}

TMainMenu::~TMainMenu() = default;

namespace {
TMenuItem* Find(const TMenuItem& item, TShortCut shortCut) {
  for (int i = 0; i < item.Count(); ++i) {
    TMenuItem* child = item.Items(i);
    // A hidden or disabled item takes its whole subtree out of the search. Among duplicates the
    // first in depth-first order wins.
    if (!child->Visible() || !child->Enabled()) continue;
    if (child->ShortCut() == shortCut) return child;
    if (TMenuItem* found = Find(*child, shortCut)) return found;
  }
  return nullptr;
}
}  // namespace

TMenuItem* TMainMenu::FindShortCut(TShortCut shortCut) const {
  // Items without a shortcut hold scNone, so the search would otherwise return the first of them.
  if (shortCut == scNone) return nullptr;
  return Find(root_, shortCut);
}

bool TMainMenu::IsShortCut(TShortCut shortCut) {
  TMenuItem* item = FindShortCut(shortCut);
  if (!item) return false;
  item->Click();
  return true;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), root_(nullptr) {}

TPopupMenu::~TPopupMenu() {
  // Iterates over a copy, so a RemoveUser call during the loop cannot disturb it.
  for (TControl* c : std::vector<TControl*>(users_)) c->SetPopupMenu(nullptr);
}

void TPopupMenu::AddUser(TControl* control) {
  if (std::find(users_.begin(), users_.end(), control) == users_.end()) users_.push_back(control);
}

void TPopupMenu::RemoveUser(TControl* control) {
  std::erase(users_, control);
  if (popupComponent_ == control) popupComponent_ = nullptr;
}

void TPopupMenu::Popup(TControl& control, int x, int y) {
  popupComponent_ = &control;
  if (OnPopup) OnPopup(this);
  std::vector<kvplatform::ui::PopupItem> items;
  // Runs parallel to items, because hidden entries shift the numbering: with A, hidden B and C,
  // choice 1 must mean C.
  std::vector<TMenuItem*> shown;
  for (int i = 0; i < root_.Count(); ++i) {
    TMenuItem* item = root_.Items(i);
    if (!item->Visible()) continue;
    items.push_back({item->Caption(), item->Enabled() && !item->IsLine()});
    shown.push_back(item);
  }
  const TRect r = control.ClientRectInForm();
  const int chosen = kvplatform::ui::TrackPopupMenu(control, items, r.Left + x, r.Top + y);
  if (chosen >= 0) shown[static_cast<std::size_t>(chosen)]->Click();
}
