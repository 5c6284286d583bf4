// Runs the whole card in-process: a script of keys and checks at given tick counts, then
// WinMain until the card ends itself (Escape, Exit, a closed window, a No answer) or returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/ui/capture.h"

// Thrown by the tests' exit handler: the card ended the process with `code`.
struct CardExit {
  int code;
};

class CardRun {
 public:
  CardRun();
  ~CardRun();
  CardRun(const CardRun&) = delete;
  CardRun& operator=(const CardRun&) = delete;

  void Key(std::uint32_t tick, WORD key);
  void Close(std::uint32_t tick);
  void Answer(int answer);
  // Runs `check` on the main thread once the tick count reaches `tick` (inside a wait).
  void At(std::uint32_t tick, std::function<void()> check);

  // The exit code when the card ended the process; nothing when WinMain returned.
  std::optional<int> Run();
  // Checks scheduled with At that have not run (the card ended before their time).
  int ChecksNotRun() const { return *scheduled_ - *ran_; }

  // What the main window's client area shows now, as 0xRRGGBB.
  static std::uint32_t Pixel(const kvplatform::ui::RgbImage& frame, int x, int y);
  static kvplatform::ui::RgbImage Frame();

 private:
  std::shared_ptr<int> scheduled_ = std::make_shared<int>(0);
  std::shared_ptr<int> ran_ = std::make_shared<int>(0);
};
