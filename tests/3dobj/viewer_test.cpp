// The viewer as a user runs it: a sample OBJ model converted, shown lit and textured with its
// translucent lid, and saved as a screenshot (in the window system the test runs under).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "platform/graphics/bitmap.h"
#include "tools/kvxconv/samples.h"

namespace {

std::filesystem::path Folder() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kvxview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs the viewer on `model` and returns its screenshot.
std::unique_ptr<TBitmap> Show(const std::filesystem::path& model, const std::string& options) {
  const auto shot =
      model.parent_path() / (model.stem().string() + std::to_string(options.size()) + ".bmp");
  const std::string command = std::string("\"") + KVXVIEW + "\" --frames 3 " + options +
                              " --screenshot \"" + shot.string() + "\" \"" + model.string() + "\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromFile(shot.string());
  return bitmap;
}

TEST(Viewer, ShowsAConvertedModelLitTexturedAndTranslucent) {
  const auto dir = Folder();
  kvxconv::WriteSamples(dir.string());
  const std::string convert = std::string("\"") + KVXCONV + "\" -q \"" +
                              (dir / "pot.obj").string() + "\" \"" + (dir / "pot.kvx").string() +
                              "\"";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  auto shown = Show(dir / "pot.kvx", "");
  auto opaque = Show(dir / "pot.obj", "--opaque");
  ASSERT_GE(shown->Width(), 640);
  ASSERT_EQ(shown->Width(), opaque->Width());
  const std::uint32_t background = 0x303848;
  int model = 0, differ = 0;
  std::set<std::uint32_t> shades;
  for (int y = 0; y < shown->Height(); ++y) {
    const std::uint8_t* a = shown->ScanLine(y);
    const std::uint8_t* b = opaque->ScanLine(y);
    for (int x = 0; x < shown->Width(); ++x) {
      const std::uint32_t c = a[3 * x] | a[3 * x + 1] << 8 | a[3 * x + 2] << 16;
      if (c != background) {
        ++model;
        shades.insert(c);
      }
      if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) ++differ;
    }
  }
  // The pot covers a good part of the window in many shades (light, specular, stripes).
  EXPECT_GT(model, 40000);
  EXPECT_GT(shades.size(), 500u);
  // The glass lid drawn translucent differs from the same lid drawn opaque.
  EXPECT_GT(differ, 2000);
  std::filesystem::remove_all(dir);
}

int ModelPixels(const TBitmap& shot) {
  int model = 0;
  for (int y = 0; y < shot.Height(); ++y) {
    const std::uint8_t* a = shot.ScanLine(y);
    for (int x = 0; x < shot.Width(); ++x)
      model += (a[3 * x] | a[3 * x + 1] << 8 | a[3 * x + 2] << 16) != 0x303848 ? 1 : 0;
  }
  return model;
}

TEST(Viewer, ShowsAGlbDirectlyAsItsModelFileAndBackFacesWithTwoSided) {
  const auto dir = Folder() / "glb";
  std::filesystem::create_directories(dir);
  kvxconv::WriteSamples(dir.string());
  for (const char* step : {"pot.obj pot.kvx", "pot.kvx pot.glb", "pot.glb fromglb.kvx"}) {
    const std::string convert =
        std::string("cd \"") + dir.string() + "\" && \"" + KVXCONV + "\" -q " + step;
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  }
  // Viewed directly, a GLB shows as its model file does (glTF has no ambient or specular
  // colour of its own, so the model file made from the OBJ would look otherwise).
  auto kvx = Show(dir / "fromglb.kvx", "");
  auto glb = Show(dir / "pot.glb", "");
  EXPECT_GT(ModelPixels(*glb), 40000);
  ASSERT_EQ(kvx->Width(), glb->Width());
  int differ = 0;
  for (int y = 0; y < kvx->Height(); ++y)
    differ += std::memcmp(kvx->ScanLine(y), glb->ScanLine(y), 3 * kvx->Width()) != 0 ? 1 : 0;
  EXPECT_EQ(differ, 0);

  // One square, once facing each way: culled from behind unless --two-sided.
  std::ofstream(dir / "front.obj") << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n";
  std::ofstream(dir / "back.obj") << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 4 3 2 1\n";
  const int front = ModelPixels(*Show(dir / "front.obj", ""));
  const int back = ModelPixels(*Show(dir / "back.obj", ""));
  EXPECT_TRUE((front == 0) != (back == 0)) << front << " " << back;
  EXPECT_GT(ModelPixels(*Show(dir / "front.obj", "--two-sided")), 1000);
  EXPECT_GT(ModelPixels(*Show(dir / "back.obj", "--two-sided")), 1000);
  std::filesystem::remove_all(dir);
}

}  // namespace
