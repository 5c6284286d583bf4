#include "platform/graphics/graphic.h"

#include "platform/core/exception.h"

void TGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, TFileMode::fmOpenRead);  // its error names the file already
  try {
    LoadFromStream(stream);
  } catch (const Exception& e) {
    // The reader's reason, and which file it was about.
    throw Exception(e.Message() + " (file: " + path + ")");
  }
}

void TGraphic::SaveToFile(const std::string& path) const {
  TFileStream stream(path, TFileMode::fmCreate);
  SaveToStream(stream);
}
