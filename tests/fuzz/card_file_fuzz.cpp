// Fuzz target of the card-file reader: any text is read whole into a card or refused with a
// message that starts with the file's name and a line; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "card/cardfile/cardfile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / "fuzz-card.toml").string();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto card = kesto::cardfile::ParseCard(text, path);
    if (card.scenes.empty()) kvfuzz::Finding("a card without scenes was accepted");
  } catch (const kesto::cardfile::CardError& e) {
    kvfuzz::ExpectMessage(e.what(), path + ":");
  }
  return 0;
}
