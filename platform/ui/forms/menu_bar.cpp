/*
 * Lays out, draws and drives a form's menu from two pieces of state: the open top item and the
 * highlighted entry. Nothing about the layout is stored; painting and hit testing both compute
 * rectangles from the current captions, so they agree with each other. Mouse and key handlers
 * change the state through OpenItem and CloseMenu, which repaint the window, and return true when
 * the menu has taken the input. A chosen entry goes through Choose, which closes the menu before
 * the item's Click runs.
 */
#include "platform/ui/forms/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "platform/ui/forms/form.h"
#include "platform/ui/forms/window_target.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {

// The character after an & is copied unseen, so "&&" yields one "&". An & at the very end has
// nothing to mark and is kept.
std::string StripAccelerator(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

char AcceleratorOf(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // A doubled & is a literal one, so both characters are passed over: "A&&B&c" gives 'C'.
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

MenuBar::MenuBar(TCustomForm& form) : form_(form) {
  // The system's menu font: a 12-pixel Japanese UI face.
  font_.SetName("ＭＳ Ｐゴシック");
  font_.SetCharset(SHIFTJIS_CHARSET);
  font_.SetHeight(-12);
  font_.SetColor(clMenuText);
}

MenuBar::~MenuBar() = default;

TCanvas& MenuBar::Measure() {
  if (!measure_) measure_ = std::make_unique<TCanvas>();
  // The font is assigned on each call so that widths are measured in the same font that Paint
  // draws with.
  measure_->Font()->Assign(font_);
  return *measure_;
}

// Needs a form with a menu and an index in range. TopCount gives 0 without a menu, so loops
// bounded by it never get here in that case.
TMenuItem* MenuBar::Top(int index) const { return form_.Menu()->Items()->Items(index); }
int MenuBar::TopCount() const { return form_.Menu() ? form_.Menu()->Items()->Count() : 0; }

// Adds up the widths of the visible items before this one. With text widths of 30 and 40, the
// first item spans x 0 to 44 and the second 44 to 98. A hidden or unknown index gives an empty
// rectangle.
TRect MenuBar::TopItemRect(int index) {
  int x = 0;
  for (int i = 0; i < TopCount(); ++i) {
    if (!Top(i)->Visible()) {
      if (i == index) return {};
      continue;
    }
    const int w = Measure().TextWidth(StripAccelerator(Top(i)->Caption())) + 14;
    if (i == index) return {x, 1, x + w, kBarHeight - 1};
    x += w;
  }
  return {};
}

// Valid only while a drop-down is open, since it dereferences open_.
TMenuItem* MenuBar::Entry(int index) const { return Top(*open_)->Items(index); }

TRect MenuBar::DropDownRect() {
  if (!open_) return {};
  TMenuItem* top = Top(*open_);
  int captionW = 0, shortcutW = 0, height = 0;
  for (int i = 0; i < top->Count(); ++i) {
    TMenuItem* item = top->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      height += kLineHeight;
      continue;
    }
    height += kItemHeight;
    captionW = std::max(captionW, Measure().TextWidth(StripAccelerator(item->Caption())));
    if (item->ShortCut() != scNone)
      shortcutW = std::max(shortcutW, Measure().TextWidth(ShortCutToText(item->ShortCut())));
  }
  const TRect anchor = TopItemRect(*open_);
  // 20 pixels on either side of the text, and a gap of 24 before the shortcut column if there is
  // one. A caption of 50 and a shortcut of 40 give 154, and the frame's 3 pixels a side make the
  // box 160 wide.
  const int width = std::max(20 + captionW + (shortcutW ? 24 + shortcutW : 0) + 20, 64);
  return {anchor.Left, kBarHeight, anchor.Left + width + 6, kBarHeight + height + 6};
}

// Needs an open drop-down. Starts 3 pixels inside the box and steps over visible entries with the
// same heights DropDownRect summed, so the last one ends 3 pixels above the box's bottom.
TRect MenuBar::EntryRect(int index) {
  const TRect box = DropDownRect();
  int y = box.Top + 3;
  TMenuItem* top = Top(*open_);
  for (int i = 0; i < top->Count(); ++i) {
    TMenuItem* item = top->Items(i);
    if (!item->Visible()) {
      if (i == index) return {};
      continue;
    }
    const int h = item->IsLine() ? kLineHeight : kItemHeight;
    if (i == index) return {box.Left + 3, y, box.Right - 3, y + h};
    y += h;
  }
  return {};
}

void MenuBar::Paint(TCanvas& canvas, int width) {
  canvas.Font()->Assign(font_);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clMenu);
  canvas.FillRect({0, 0, width, kBarHeight});
  for (int i = 0; i < TopCount(); ++i) {
    TMenuItem* item = Top(i);
    if (!item->Visible()) continue;
    TRect r = TopItemRect(i);
    // An empty open_ compares unequal to every index, so a closed menu highlights nothing.
    const bool isOpen = open_ == i;
    if (isOpen) {
      canvas.Brush()->SetColor(clHighlight);
      canvas.FillRect(r);
    }
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetColor(!item->Enabled() ? clGrayText : isOpen ? clHighlightText : clMenuText);
    canvas.DrawText(item->Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    canvas.Brush()->SetStyle(bsSolid);
  }
  if (!open_) return;

  const TRect box = DropDownRect();
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clMenu);
  canvas.FillRect(box);
  canvas.DrawFrame(box, TFrameStyle::Panel);

  TMenuItem* top = Top(*open_);
  for (int i = 0; i < top->Count(); ++i) {
    TMenuItem* item = top->Items(i);
    if (!item->Visible()) continue;
    TRect r = EntryRect(i);
    if (item->IsLine()) {
      // A separator is a shadow line with a highlight line right below it, which looks engraved.
      // For an entry from y 23 to 32 they fall on 26 and 27.
      const int y = (r.Top + r.Bottom) / 2 - 1;
      canvas.Pen()->SetColor(clBtnShadow);
      canvas.MoveTo(r.Left + 1, y);
      canvas.LineTo(r.Right - 1, y);
      canvas.Pen()->SetColor(clBtnHighlight);
      canvas.MoveTo(r.Left + 1, y + 1);
      canvas.LineTo(r.Right - 1, y + 1);
      continue;
    }
    const bool hot = hot_ == i;
    if (hot) {
      canvas.Brush()->SetColor(clHighlight);
      canvas.FillRect(r);
    }
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetColor(!item->Enabled() ? clGrayText : hot ? clHighlightText : clMenuText);
    TRect text{r.Left + 20, r.Top, r.Right - 20, r.Bottom};
    canvas.DrawText(item->Caption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (item->ShortCut() != scNone) {
      TRect keys = text;
      // DT_NOPREFIX prints the shortcut text literally, while the caption above is drawn with its
      // & marks interpreted.
      canvas.DrawText(ShortCutToText(item->ShortCut()), keys,
                      DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    canvas.Brush()->SetStyle(bsSolid);
  }
}

// Item rectangles start at y 1, so row 0 is tested as row 1; a click on the window's topmost
// pixels still hits.
int MenuBar::TopAt(int x, int y) {
  if (y < 0 || y >= kBarHeight) return -1;
  for (int i = 0; i < TopCount(); ++i)
    if (Top(i)->Visible() && TopItemRect(i).Contains(x, y == 0 ? 1 : y)) return i;
  return -1;
}

int MenuBar::EntryAt(int x, int y) {
  if (!open_) return -1;
  TMenuItem* top = Top(*open_);
  for (int i = 0; i < top->Count(); ++i) {
    TMenuItem* item = top->Items(i);
    // Separators never count as hit, so they can be neither highlighted nor chosen.
    if (item->Visible() && !item->IsLine() && EntryRect(i).Contains(x, y)) return i;
  }
  return -1;
}

void MenuBar::Changed() {
  form_.InvalidateWindow();  // bar and drop-down, and the client under where it was
}

void MenuBar::OpenItem(int index, bool selectFirst) {
  if (index < 0 || index >= TopCount()) return;
  open_ = index;
  // The old highlight indexes the previous drop-down's entries and means nothing in the new one.
  hot_.reset();
  if (selectFirst) {
    TMenuItem* top = Top(index);
    for (int i = 0; i < top->Count(); ++i)
      if (top->Items(i)->Visible() && !top->Items(i)->IsLine()) {
        hot_ = i;
        break;
      }
  }
  Changed();
}

void MenuBar::CloseMenu() {
  if (!open_) return;
  open_.reset();
  hot_.reset();
  Changed();
}

void MenuBar::Choose(TMenuItem* item) {
  // Closing first leaves no open state behind while the handler runs. The caller has already
  // looked the item up, because Entry works only while the menu is open.
  CloseMenu();
  form_.Update();  // the drop-down disappears before the command runs
  item->Click();
}

bool MenuBar::MouseDown(int x, int y) {
  const int top = TopAt(x, y);
  if (top >= 0) {
    // Pressing the open top item again closes it.
    if (open_ == top) CloseMenu();
    else OpenItem(top, false);
    return true;
  }
  if (!open_) return false;
  // A press outside only closes the menu and is still reported as taken. A press on an entry does
  // nothing yet; the release chooses it.
  if (!DropDownRect().Contains(x, y)) CloseMenu();
  return true;
}

bool MenuBar::MouseUp(int x, int y) {
  // The release that follows a press on the bar belongs to the menu too, even if that press has
  // just closed it.
  if (!open_) return TopAt(x, y) >= 0;
  const int entry = EntryAt(x, y);
  if (entry >= 0) {
    TMenuItem* item = Entry(entry);
    // Releasing on a disabled entry, or on one with sub-items, leaves the menu open.
    if (item->Enabled() && item->Count() == 0) Choose(item);
  }
  return true;
}

bool MenuBar::MouseMove(int x, int y) {
  if (!open_) return false;
  const int top = TopAt(x, y);
  // Once a menu is open, moving along the bar switches drop-downs without a click.
  if (top >= 0 && top != *open_) {
    OpenItem(top, false);
    return true;
  }
  const int entry = EntryAt(x, y);
  const std::optional<int> hot = entry >= 0 ? std::optional<int>(entry) : std::nullopt;
  // Repaints only when the highlight really changes, not on each mouse move.
  if (hot != hot_) {
    hot_ = hot;
    Changed();
  }
  return true;
}

bool MenuBar::KeyDown(WORD key, TShiftState shift) {
  if (key == VK_MENU) {
    // Alt alone opens the menu on release, so the press is only remembered. With a menu already
    // open nothing is remembered, and KeyUp will not open another.
    altPressed_ = !open_;
    return open_.has_value();
  }
  const bool wasAlt = altPressed_;
  // Any other key ends the wait for a lone Alt; otherwise letting go of Alt after Alt+F would open
  // the first item as well.
  altPressed_ = false;
  if (!open_) {
    if (key == VK_F10 && shift.Empty() && TopCount() > 0) {
      OpenItem(0, true);
      return true;
    }
    if (shift.Contains(ssAlt) || wasAlt) {
      for (int i = 0; i < TopCount(); ++i)
        if (Top(i)->Visible() && Top(i)->Enabled() && AcceleratorOf(Top(i)->Caption()) == key) {
          OpenItem(i, true);
          return true;
        }
    }
    return false;
  }
  TMenuItem* top = Top(*open_);
  auto step = [&](int from, int delta) {
    const int n = top->Count();
    for (int k = 1; k <= n; ++k) {
      // The second % n repairs C++'s negative remainders: from 0 with delta -1 and n 5, -1 becomes
      // 4. Hidden entries and separators are passed over, and if none qualifies the start index
      // comes back.
      const int i = ((from + delta * k) % n + n) % n;
      if (top->Items(i)->Visible() && !top->Items(i)->IsLine()) return i;
    }
    return from;
  };
  switch (key) {
    case VK_ESCAPE: CloseMenu(); return true;
    case VK_LEFT: OpenItem((*open_ + TopCount() - 1) % TopCount(), true); return true;
    case VK_RIGHT: OpenItem((*open_ + 1) % TopCount(), true); return true;
    case VK_DOWN:
    case VK_UP:
      if (top->Count() > 0) {
        // With no highlight, Down starts from -1 and so tries entry 0 first, while Up starts from
        // 0 and wraps to the last entry.
        hot_ = step(hot_.value_or(key == VK_DOWN ? -1 : 0), key == VK_DOWN ? 1 : -1);
        Changed();
      }
      return true;
    case VK_RETURN:
      if (hot_ && Entry(*hot_)->Enabled()) Choose(Entry(*hot_));
      return true;
    default:
      for (int i = 0; i < top->Count(); ++i) {
        TMenuItem* item = top->Items(i);
        if (item->Visible() && item->Enabled() && AcceleratorOf(item->Caption()) == key) {
          Choose(item);
          return true;
        }
      }
      return true;  // an open menu takes every key
  }
}

bool MenuBar::KeyUp(WORD key) {
  if (key == VK_MENU && altPressed_) {
    altPressed_ = false;
    if (TopCount() > 0) OpenItem(0, true);
    return true;
  }
  return open_.has_value();
}

bool MenuBar::ClickPath(const std::string& path) {
  std::vector<std::string> names;
  std::stringstream stream(path);
  for (std::string part; std::getline(stream, part, '/');) names.push_back(part);
  // Exactly two levels are accepted: "File/Exit" works, "File" alone does not.
  if (names.size() != 2) return false;
  for (int i = 0; i < TopCount(); ++i) {
    if (StripAccelerator(Top(i)->Caption()) != names[0]) continue;
    // A press on an item that is already open would close it, so the walk starts from a closed
    // menu.
    CloseMenu();
    const TRect bar = TopItemRect(i);
    form_.HandleMouseAt(InputKind::MouseDown, (bar.Left + bar.Right) / 2,
                        (bar.Top + bar.Bottom) / 2);
    form_.HandleMouseAt(InputKind::MouseUp, (bar.Left + bar.Right) / 2, (bar.Top + bar.Bottom) / 2);
    form_.Update();
    TMenuItem* top = Top(i);
    for (int k = 0; k < top->Count(); ++k) {
      if (StripAccelerator(top->Items(k)->Caption()) != names[1]) continue;
      // EntryRect needs the drop-down that the simulated click on the bar has opened.
      const TRect r = EntryRect(k);
      form_.HandleMouseAt(InputKind::MouseMove, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      form_.HandleMouseAt(InputKind::MouseDown, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      form_.HandleMouseAt(InputKind::MouseUp, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      return true;
    }
    // The top item matched but no entry did, so the drop-down opened for the search is closed
    // again.
    CloseMenu();
    return false;
  }
  return false;
}

}  // namespace kvplatform::ui
