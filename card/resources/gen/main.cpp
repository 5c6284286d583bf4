// Makes the card's content into one folder: the two tunes, the backdrop, the ten colour balls,
// the logo and the exclamation mark. Everything is drawn or composed here, so the same sources
// give the same files.
#include <cstdio>
#include <exception>
#include <string>

#include "card/resources/gen/imagefiles.h"
#include "card/resources/gen/pictures.h"
#include "card/resources/gen/tunes.h"

using namespace cardgen;

namespace {

struct BallColour {
  const char* name;
  Rgb colour;
};

constexpr BallColour kBalls[] = {
    {"BLUE", {34, 84, 224}},    {"GRAPHITE", {72, 76, 86}}, {"GREEN", {36, 164, 64}},
    {"MARINE", {0, 118, 168}},  {"ORANGE", {250, 134, 14}}, {"PINK", {250, 114, 172}},
    {"PURPLE", {132, 52, 192}}, {"RED", {216, 28, 38}},     {"SNOW", {232, 238, 248}},
    {"YELLOW", {250, 206, 8}},
};

void Write16(const std::string& path, const Canvas& c, const std::vector<Rgb>& fixed) {
  std::vector<std::uint8_t> indices;
  const Palette16 pal = Quantise16(c, fixed, indices);
  WriteFile(path, EncodeBmp4(c.Width(), c.Height(), pal, indices));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  try {
    WriteFile(out + "QV_TUNE.mid", MakeTitleJingle());
    WriteFile(out + "MORAVELL.mid", MakeMainTune());
    WriteFile(out + "LAND.jpg", EncodeProgressiveJpeg(MakeLandscape(), 90));
    for (const BallColour& b : kBalls)
      WriteFile(out + b.name + ".bmp", EncodeBmp24(MakeBall(b.colour)));
    Write16(out + "LOGO.bmp", MakeLogo(), {kMint});
    // The mark's palette is the straight ramp from mint to teal, so its edges blend evenly.
    std::vector<Rgb> ramp;
    for (int k = 0; k < 16; ++k) ramp.push_back(Mix(kMint, kTeal, k / 15.0f));
    Write16(out + "MARK.bmp", MakeMark(), ramp);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "card content: %s\n", e.what());
    return 1;
  }
  return 0;
}
