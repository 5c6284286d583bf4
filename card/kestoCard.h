// The card's program entry, as a function so that tests can run the whole card in-process.
#pragma once

#include <string>

// Creates the application and the main form, asks the start notice, runs the message loop.
// Returns 0. The process may also end inside (see card/exit.h).
int WinMain();

namespace kesto {
// The two start notices: A for the NT family, B for every other system.
extern const char* const kNoticeNT;
extern const char* const kNoticeOther;
}  // namespace kesto
