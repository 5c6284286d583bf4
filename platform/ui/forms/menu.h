// Menus: a main menu of items, each with a caption ("&File": the letter after & is its
// accelerator; "-" is a separator), an optional shortcut and a click event. The form draws its
// main menu as a bar above the client area and opens it with the mouse or the keyboard.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/forms/control.h"

// A key with modifiers: the virtual-key code plus scShift, scCtrl, scAlt.
using TShortCut = WORD;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

TShortCut ShortCut(WORD key, TShiftState shift);
// The text a menu shows for a shortcut: "Esc", "Ctrl+S", "F1", "Shift+Enter".
std::string ShortCutToText(TShortCut shortCut);

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut) { shortCut_ = shortCut; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool IsLine() const { return caption_ == "-"; }

  // Sub-items, in order. Add makes this item their parent (it does not change ownership).
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(index); }
  TMenuItem* Parent() const { return parent_; }

  // Runs OnClick (a disabled item does nothing).
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  void Changed();

  std::string caption_;
  TShortCut shortCut_ = scNone;
  bool enabled_ = true;
  bool visible_ = true;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  class TMainMenu* menu_ = nullptr;
  friend class TMainMenu;
};

// A context menu. It opens over a control whose PopupMenu it is (or whose parent's, up to the
// form) at a click of the right button, or with the menu key or Shift+F10 over the focused
// control, as a list (forms/popup_menu.h); the item chosen runs its OnClick. Its items are one
// level: an item's own sub-items are not offered.
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  TMenuItem* Items() { return &root_; }
  // Opens on the right button and the menu key by itself (false: only through Popup).
  bool AutoPopup = true;
  // Runs before the menu opens (a handler may enable or hide items).
  TNotifyEvent OnPopup;
  // The control the menu was last opened for.
  TControl* PopupComponent() const { return popupComponent_; }
  // Opens the menu at (x, y) of `control` and waits for a choice; runs the chosen item.
  void Popup(TControl& control, int x, int y);

  // -- The framework's side: the controls that name this menu, told when it goes.
  void AddUser(TControl* control);
  void RemoveUser(TControl* control);

 private:
  TMenuItem root_;
  TControl* popupComponent_ = nullptr;
  std::vector<TControl*> users_;
};

class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;

  // The top items (the bar's entries) are the root's sub-items.
  TMenuItem* Items() { return &root_; }
  // The enabled, visible item anywhere below the root with this shortcut, or null.
  TMenuItem* FindShortCut(TShortCut shortCut) const;
  // Runs the item with this shortcut; true when one was found.
  bool IsShortCut(TShortCut shortCut);

  // Called when an item's caption or visibility changes (the form redraws its bar).
  std::function<void()> OnChange;

 private:
  friend class TMenuItem;
  TMenuItem root_;
};
