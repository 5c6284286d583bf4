// The card's timed wait: a busy loop on the tick count that keeps processing window messages,
// so paints, keys, the Escape shortcut and closing the window all work while a scene pauses.
#pragma once

// Returns after `ms` milliseconds; ends the process (code 0) as soon as the application has
// been told to terminate.
void WaitMs(int ms);
