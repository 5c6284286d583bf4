// Shared pieces of the window-system tests: a headless fixture on the virtual clock, the card's
// kind of busy wait, and reading back what a form shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/core/clock.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/headless/script.h"

namespace kvtest {

// A busy wait that keeps processing messages, as the card waits.
inline void WaitMs(int ms) {
  const std::uint32_t start = GetTickCount();
  while (static_cast<std::int32_t>(GetTickCount() - start) < ms) {
    Application->ProcessMessages();
    if (Application->Terminated()) return;
  }
}

// Input a user gives the focused control, processed before the call returns.
inline void TypeText(const std::string& text) {
  kvplatform::headless::TextAt(GetTickCount() + 1, text);
  WaitMs(3);
}
inline void PressKey(WORD key, unsigned shift = 0) {
  kvplatform::headless::KeyAt(GetTickCount() + 1, key, shift);
  WaitMs(3);
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KORVANE_DISPLAY_BPP");
    kvplatform::headless::ResetScript();
    Application->DestroyForms();
  }
  void TearDown() override {
    Application->DestroyForms();
    kvplatform::headless::ResetScript();
    unsetenv("KORVANE_DISPLAY_BPP");
  }
  static std::uint32_t Now() { return GetTickCount(); }

  // The application's main form, as a program makes it, of its default size or with a client
  // area of exactly `clientWidth` × `clientHeight`.
  static TForm* CreateMainForm() {
    TForm* form = nullptr;
    Application->CreateForm(form);
    return form;
  }
  static TForm* CreateMainForm(int clientWidth, int clientHeight) {
    TForm* form = CreateMainForm();
    form->SetClientWidth(clientWidth);
    form->SetClientHeight(clientHeight);
    return form;
  }
  // A main form of the card's client size and black background, where its captions stand.
  static TForm* CreateCardForm() {
    TForm* form = CreateMainForm(480, 343);
    form->SetColor(clBlack);
    return form;
  }
};

// A form shown and painted, ready to be looked at.
inline void ShowAndPaint(TCustomForm* form) {
  form->Show();
  Application->ProcessMessages();
}

// The colour (0xRRGGBB) the form shows at a client point.
inline std::uint32_t ClientPixel(TCustomForm* form, int x, int y) {
  return kvplatform::ui::CaptureWindow(form->Handle()).At(x, y + form->MenuBarHeight());
}

// The smallest rectangle of client pixels inside `area` that satisfy `match` (empty if none).
inline TRect InkBounds(TCustomForm* form, const TRect& area,
                       const std::function<bool(std::uint32_t)>& match) {
  const auto shot = kvplatform::ui::CaptureWindow(form->Handle());
  const int top = form->MenuBarHeight();
  TRect ink{area.Right, area.Bottom, area.Left, area.Top};
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      if (match(shot.At(x, y + top))) {
        ink.Left = std::min(ink.Left, x);
        ink.Top = std::min(ink.Top, y);
        ink.Right = std::max(ink.Right, x + 1);
        ink.Bottom = std::max(ink.Bottom, y + 1);
      }
  return ink.IsEmpty() ? TRect() : ink;
}

inline std::function<bool(std::uint32_t)> Is(std::uint32_t rgb) {
  return [rgb](std::uint32_t c) { return c == rgb; };
}
inline std::function<bool(std::uint32_t)> IsNot(std::uint32_t rgb) {
  return [rgb](std::uint32_t c) { return c != rgb; };
}

}  // namespace kvtest
