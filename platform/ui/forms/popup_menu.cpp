#include "platform/ui/forms/popup_menu.h"

#include <algorithm>

#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/menu_bar.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {

namespace {

// Covers the whole client area, so that a click anywhere reaches it, but draws only its list.
class PopupLayer final : public TGraphicControl {
 public:
  PopupLayer(TCustomForm& form, const std::vector<PopupItem>& items, int x, int y)
      : TGraphicControl(nullptr), items_(items), opened_(x, y) {
    SetParent(&form);
    SetBounds(0, 0, form.ClientWidth(), form.ClientHeight());
    font_.SetName("ＭＳ Ｐゴシック");
    font_.SetHeight(-12);
    TCanvas& c = *Canvas();
    c.Font()->Assign(font_);
    int width = 0, height = 2 * kFrame;
    for (const PopupItem& item : items_) {
      height += item.caption == "-" ? MenuBar::kLineHeight : MenuBar::kItemHeight;
      width = std::max(width, c.TextWidth(StripAccelerator(item.caption)));
    }
    width += 2 * kFrame + 2 * kPad;
    list_ = TRect(0, 0, width, height);
    list_.Offset(std::clamp(x, 0, std::max(0, ClientWidth() - width)),
                 std::clamp(y, 0, std::max(0, ClientHeight() - height)));
  }

  int choice = -1;
  bool done = false;

  void Paint() override {
    TCanvas& c = *Canvas();
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(list_);
    c.DrawFrame(list_, TFrameStyle::Panel);
    c.Font()->Assign(font_);
    int y = list_.Top + kFrame;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      const PopupItem& item = items_[i];
      if (item.caption == "-") {
        c.Pen()->SetColor(clBtnShadow);
        c.MoveTo(list_.Left + kFrame + 1, y + MenuBar::kLineHeight / 2);
        c.LineTo(list_.Right - kFrame - 1, y + MenuBar::kLineHeight / 2);
        y += MenuBar::kLineHeight;
        continue;
      }
      const TRect row(list_.Left + kFrame, y, list_.Right - kFrame, y + MenuBar::kItemHeight);
      if (i == hot_ && item.enabled) {
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clHighlight);
        c.FillRect(row);
      }
      c.Brush()->SetStyle(bsClear);
      c.Font()->SetColor(!item.enabled ? clGrayText : i == hot_ ? clHighlightText : clMenuText);
      c.TextOut(row.Left + kPad, row.Top + 3, StripAccelerator(item.caption));
      y += MenuBar::kItemHeight;
    }
  }

  void MouseMove(TShiftState, int x, int y) override {
    if (TPoint(x, y) != opened_) moved_ = true;
    SetHot(ItemAt(x, y));
  }
  void MouseDown(TMouseButton, TShiftState, int x, int y) override {
    moved_ = true;
    if (!list_.Contains(x, y)) Finish(-1);
  }
  void MouseUp(TMouseButton, TShiftState, int x, int y) override {
    // The release of the press that opened the list, where it opened, chooses nothing: a list
    // moved to fit may lie under the pointer.
    if (!moved_) return;
    const int i = ItemAt(x, y);
    if (i >= 0 && items_[i].enabled) Finish(i);
  }
  void KeyDown(WORD& key, TShiftState) override {
    const int n = static_cast<int>(items_.size());
    switch (key) {
      case VK_ESCAPE: Finish(-1); break;
      case VK_RETURN:
      case VK_SPACE:
        if (hot_ >= 0 && items_[hot_].enabled) Finish(hot_);
        break;
      case VK_DOWN:
      case VK_UP:
        for (int step = 1; step <= n; ++step) {
          const int i = ((hot_ < 0 ? (key == VK_DOWN ? -1 : 0) : hot_) +
                         (key == VK_DOWN ? step : n - step) + n) %
                        n;
          if (items_[i].caption != "-" && items_[i].enabled) {
            SetHot(i);
            break;
          }
        }
        break;
      default:
        for (int i = 0; i < n; ++i)
          if (items_[i].enabled && AcceleratorOf(items_[i].caption) == static_cast<char>(key)) {
            Finish(i);
            break;
          }
        break;
    }
    key = 0;
  }
  void KeyPress(char32_t& key) override { key = 0; }  // the list takes no text

 private:
  static constexpr int kFrame = 2, kPad = 16;

  // Must walk the rows with the same start and heights as Paint, or clicks would land on the wrong
  // item.
  int ItemAt(int x, int y) const {
    if (!list_.Contains(x, y)) return -1;
    int top = list_.Top + kFrame;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      const int h = items_[i].caption == "-" ? MenuBar::kLineHeight : MenuBar::kItemHeight;
      if (y >= top && y < top + h) return items_[i].caption == "-" ? -1 : i;
      top += h;
    }
    return -1;
  }
  void SetHot(int i) {
    if (i == hot_) return;
    hot_ = i;
    InvalidateFormRect(list_);
  }
  void Finish(int i) {
    // The first result stands; input handled before the waiting loop looks at `done` can't change
    // it.
    if (done) return;
    choice = i;
    done = true;
  }

  std::vector<PopupItem> items_;
  TFont font_;
  TRect list_;
  TPoint opened_;  // where the pointer was when the list opened (layer coordinates)
  bool moved_ = false;
  int hot_ = -1;
};

}  // namespace

int TrackPopupMenu(TControl& owner, const std::vector<PopupItem>& items, int x, int y) {
  TCustomForm* form = owner.ParentForm();
  if (!form || items.empty()) return -1;
  PopupLayer layer(*form, items, x, y);
  // From here the layer gets the input. The loop also ends when the application terminates or the
  // form is hidden, and `choice` is then still -1 unless an item was picked.
  form->SetInputCapture(&layer);
  layer.Invalidate();
  while (!layer.done && !Application->Terminated() && form->Visible()) Application->HandleMessage();
  // The layer lives on this function's stack, so the form must let go of it, as capture and as
  // child, before the return. The repaint then removes the list from the screen.
  form->SetInputCapture(nullptr);
  layer.SetParent(nullptr);
  form->InvalidateClient(form->ClientRect());
  return layer.choice;
}

}  // namespace kvplatform::ui
