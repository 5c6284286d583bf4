// The card's timed wait: a loop on the tick count that keeps processing window messages, so
// paints, keys, the Escape shortcut and closing the window all work while a scene pauses.
// Between rounds it blocks in the platform until the next message or the end of the wait, so
// a pausing card uses no processor and the wait still ends on its tick. Under the virtual clock
// every round moves time on by 1 ms, as a busy loop would, so headless runs repeat exactly.
#pragma once

// Returns after `ms` milliseconds; ends the process (code 0) as soon as the application has
// been told to terminate.
void WaitMs(int ms);
