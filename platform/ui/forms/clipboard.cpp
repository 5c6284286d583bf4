/*
 * Passes text straight to and from the window system; Clipboard() hands out one shared object,
 * made on its first call.
 */
#include "platform/ui/forms/clipboard.h"

#include "platform/core/immortal.h"
#include "platform/ui/window_system.h"

std::string TClipboard::AsText() const {
  return kvplatform::ui::WindowSystem::Get().ClipboardText();
}

void TClipboard::SetAsText(const std::string& utf8) {
  kvplatform::ui::WindowSystem::Get().SetClipboardText(utf8);
}

TClipboard* Clipboard() {
  static kvplatform::Immortal<TClipboard> clipboard;
  return &clipboard.get();
}
