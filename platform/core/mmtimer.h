// The multimedia periodic timer (timeSetEvent and friends). Under the steady clock each timer
// has its own thread that sleeps to absolute deadlines, start + k × period, so it never drifts;
// a tick more than one period late is skipped rather than bunched. Under the virtual clock the
// callback runs at its exact virtual instants on the thread that advances the clock.
#pragma once

#include <cstdint>

#include "platform/core/wintypes.h"

using MMRESULT = UINT;

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// Returns the timer's identifier, or 0 on failure (also when "winmm.timeSetEvent" is told to
// fail). A delay of 0 fails.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                  UINT fuEvent);
// Stops the timer. When it returns, the callback is not running and will not run again, except
// when called from inside the callback itself, which then is the last one.
MMRESULT timeKillEvent(UINT uTimerID);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
