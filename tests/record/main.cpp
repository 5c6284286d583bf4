// The suite runs headless on the virtual clock.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/ui/window_system.h"

int main(int argc, char** argv) {
  kvplatform::UseVirtualClock(0);
  kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
