#include "platform/graphics/graphic.h"

void TGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, TFileMode::fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) const {
  TFileStream stream(path, TFileMode::fmCreate);
  SaveToStream(stream);
}
