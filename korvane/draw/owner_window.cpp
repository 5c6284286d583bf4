/*
 * Casts the owner at run time, so a null or unsuitable owner yields null or no resize.
 */
#include "korvane/draw/owner_window.h"

#include "platform/ui/forms/form.h"

namespace KorvaneDrawSystem {

HWND OwnerWindow(TComponent* owner) {
  if (auto* control = dynamic_cast<TWinControl*>(owner)) return control->Handle();
  return nullptr;
}

void FitOwnerFormClient(TComponent* owner, HWND window, int width, int height) {
  auto* form = dynamic_cast<TForm*>(owner);
  if (!form || form->Handle() != window) return;
  // Outer size minus client size is the frame, so 640 wanted with a 16-pixel frame sets 656.
  form->SetWidth(width + (form->Width() - form->ClientWidth()));
  form->SetHeight(height + (form->Height() - form->ClientHeight()));
}

}  // namespace KorvaneDrawSystem
