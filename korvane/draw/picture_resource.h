// Sprite sheets computed by a program instead of read from files: a picture given as a colour
// per pixel, encoded as a 24-bit BMP and registered as a bitmap resource, so that
// TKorvaneDraw::CreateSurface finds it by name like any other. Demos and tests make their
// sprites this way. Thread contract: as kvplatform's resources (any thread; a resource is found
// while its owner lives).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/resources.h"

namespace KorvaneDrawSystem {

// Gives 0xRRGGBB for the pixel (x, y), y counted from the top.
using PictureFunction = std::function<std::uint32_t(int x, int y)>;

// The 24-bit BMP file bytes of a width × height picture.
std::vector<std::uint8_t> PictureBmp(int width, int height, const PictureFunction& rgb);

// The picture as the bitmap resource `name`, registered until the returned owner is destroyed.
std::unique_ptr<kvplatform::OwnedResource> PictureResource(const std::string& name, int width,
                                                           int height, const PictureFunction& rgb);

}  // namespace KorvaneDrawSystem
