// The framework's timer: while Enabled, OnTimer runs on the user-interface thread every
// Interval milliseconds, as one of the message loop's messages. Ticks that fall due while the
// thread is busy are merged into one, as a desktop's timer messages are. It stands on the
// platform's periodic timer, so under the virtual clock (tests, headless runs) its ticks come at
// exact virtual instants. User-interface thread only.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/wintypes.h"
#include "platform/ui/forms/control.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Milliseconds between ticks (default 1000; 0 stops the timer). Setting it starts the period
  // afresh.
  UINT Interval() const { return interval_; }
  void SetInterval(UINT ms);
  // Default true. Enabling starts a period from now; disabling drops a tick not yet run.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Starts the period afresh from now (a running timer; a stopped one stays stopped).
  void Restart();

  TNotifyEvent OnTimer;

 private:
  struct Shared;
  void Stop();
  void Start();

  UINT interval_ = 1000;
  bool enabled_ = true;
  UINT id_ = 0;
  std::shared_ptr<Shared> shared_;
};
