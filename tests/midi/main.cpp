// The suite runs on the virtual clock with the recording MIDI output.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/midi/midiout.h"

int main(int argc, char** argv) {
  kvplatform::UseVirtualClock(0);
  kvplatform::SetMidiOutput("recorder");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
