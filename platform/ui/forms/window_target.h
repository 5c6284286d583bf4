// The raster a control's canvas draws on: the framebuffer of its form's window, seen from the
// control's top-left corner and clipped to the control (and, inside a paint message, to the area
// being painted). What is written there is put on the screen at the next round of messages.
#pragma once

#include "platform/graphics/raster.h"

class TControl;

namespace kvplatform::ui {

class WindowTarget final : public TRasterTarget {
 public:
  explicit WindowTarget(TControl& control) : control_(control) {}

  // The form's framebuffer (its window is made if needed); raises Exception for a control
  // that is on no form.
  RasterPixels BeginAccess() override;
  void EndAccess(const RECT& changed) override;
  RECT ClipRect() const override;
  POINT Origin() const override;

 private:
  TControl& control_;
};

}  // namespace kvplatform::ui

class TCustomForm;

namespace kvplatform::ui {

// The whole window content of a form (menu bar included), for the framework's own drawing.
class WindowContentTarget final : public TRasterTarget {
 public:
  explicit WindowContentTarget(TCustomForm& form) : form_(form) {}
  RasterPixels BeginAccess() override;
  void EndAccess(const RECT& changed) override;

 private:
  TCustomForm& form_;
};

}  // namespace kvplatform::ui
