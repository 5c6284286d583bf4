// The card's tests run headless on the virtual clock, with the recording MIDI output, a fixed
// seed of the draw of colours, and with an exit that unwinds back to the test instead of ending
// the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "card/exit.h"
#include "platform/core/clock.h"
#include "platform/midi/midiout.h"
#include "platform/ui/window_system.h"
#include "tests/card/card_run.h"

int main(int argc, char** argv) {
  kvplatform::UseVirtualClock(0);
  // The draw of colours is seeded from the real time unless this fixes it.
  setenv("KORVANE_SEED", "2027", 1);
  kvplatform::SetMidiOutput("recorder");
  kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
  kesto::SetExitHandler([](int code) { throw CardExit{code}; });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
