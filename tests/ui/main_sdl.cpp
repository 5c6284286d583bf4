// The real-window suite: SDL on an X server (CTest starts Xvfb for it), the steady clock.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
