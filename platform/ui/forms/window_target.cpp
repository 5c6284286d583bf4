#include "platform/ui/forms/window_target.h"

#include "platform/core/exception.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

namespace kvplatform::ui {

RasterPixels WindowTarget::BeginAccess() {
  TCustomForm* form = control_.ParentForm();
  if (!form) throw Exception("Control has no parent window");
  return RasterOf(form->Window()->Pixels());
}

void WindowTarget::EndAccess(const RECT& changed) {
  if (changed.right <= changed.left || changed.bottom <= changed.top) return;
  if (TCustomForm* form = control_.ParentForm()) form->MarkDrawn(changed);
}

RECT WindowTarget::ClipRect() const {
  TCustomForm* form = control_.ParentForm();
  if (!form) return {};
  TRect area = control_.ClientRectInForm();
  area = IntersectRect(area, form->ClientRect());
  if (form->PaintClip()) area = IntersectRect(area, *form->PaintClip());
  const int top = form->MenuBarHeight();
  // The rectangles above are in client coordinates, so this shift comes last: a clip top of 10
  // under a 20-pixel menu bar becomes 30.
  area.Offset(0, top);
  return area;
}

POINT WindowTarget::Origin() const {
  TCustomForm* form = control_.ParentForm();
  if (!form) return {};
  const TRect r = control_.ClientRectInForm();
  return {r.Left, r.Top + form->MenuBarHeight()};
}

}  // namespace kvplatform::ui

namespace kvplatform::ui {

RasterPixels WindowContentTarget::BeginAccess() { return RasterOf(form_.Window()->Pixels()); }

void WindowContentTarget::EndAccess(const RECT& changed) {
  if (changed.right > changed.left && changed.bottom > changed.top) form_.MarkDrawn(changed);
}

}  // namespace kvplatform::ui
