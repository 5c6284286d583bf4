/*
 * Plays a scripted run of the card on a virtual clock that starts at 0. Keys, closes, answers and
 * checks are queued before Run, which comes back only when the card ends or WinMain returns.
 */
#include "tests/card/card_run.h"

#include <chrono>

#include "card/exit.h"
#include "card/kestoCard.h"
#include "card/kestoUnit1.h"
#include "platform/core/clock.h"
#include "platform/midi/midiout.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/headless/script.h"

CardRun::CardRun() {
  kvplatform::UseVirtualClock(0);
  kvplatform::headless::ResetScript();
  kvplatform::ClearRecordedMidi();
}

CardRun::~CardRun() {
  kesto::ShutDown();
  kvplatform::headless::ResetScript();
}

void CardRun::Key(std::uint32_t tick, WORD key) { kvplatform::headless::KeyAt(tick, key); }
void CardRun::Close(std::uint32_t tick) { kvplatform::headless::CloseAt(tick); }
void CardRun::Answer(int answer) { kvplatform::headless::AnswerNextBox(answer); }

void CardRun::At(std::uint32_t tick, std::function<void()> check) {
  // `tick` is absolute but the scheduler takes a delay, so the time already passed comes off.
  const auto due = std::chrono::milliseconds(tick) - kvplatform::Now();
  ++*scheduled_;
  // The callback shares the counter instead of pointing at this object, so it may outlive the
  // CardRun; it counts first, so a check that throws still counts as run.
  kvplatform::ScheduleVirtual(due, [check = std::move(check), ran = ran_] {
    ++*ran;
    check();
    return kvplatform::Nanos::zero();
  });
}

std::optional<int> CardRun::Run() {
  try {
    WinMain();
  } catch (const CardExit& e) {
    return e.code;
  }
  return std::nullopt;
}

kvplatform::ui::RgbImage CardRun::Frame() { return kvplatform::ui::CaptureWindow(Form1->Handle()); }

std::uint32_t CardRun::Pixel(const kvplatform::ui::RgbImage& frame, int x, int y) {
  return frame.At(x, y + Form1->MenuBarHeight());
}
