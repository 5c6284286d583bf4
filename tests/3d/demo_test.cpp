// The demo runs as a user runs it, headless, in 32 and 16 bits: it draws its frames, saves the
// screenshot and ends; a bad command line is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int ExitStatusOf(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Demo, DrawsItsFramesInBothDepthsAndSavesTheScreenshot) {
  for (const char* bpp : {"32", "16"}) {
    SCOPED_TRACE(bpp);
    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / ("kv3ddemo_test_" + std::string(bpp) + ".png");
    std::filesystem::remove(shot);
    const std::string command = std::string("KORVANE_VIDEO=headless KORVANE_DISPLAY_BPP=") + bpp +
                                " '" KV_KV3DDEMO "' --frames 5 --screenshot '" + shot.string() +
                                "'";
    ASSERT_EQ(ExitStatusOf(command), 0);
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);  // a picture, not a blank frame
    std::filesystem::remove(shot);
  }
  EXPECT_EQ(ExitStatusOf("KORVANE_VIDEO=headless '" KV_KV3DDEMO "' --frames none 2>/dev/null"), 2);
}

}  // namespace
