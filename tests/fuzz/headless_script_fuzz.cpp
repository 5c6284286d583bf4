// Fuzz target of the headless script's text form (KORVANE_HEADLESS_SCRIPT, then after the first
// newline KORVANE_HEADLESS_ANSWERS). A text is read whole or refused with a message that names
// the entry, and a refused text adds nothing to the script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/exception.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/headless/script_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace hl = kvplatform::headless;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string script = text.substr(0, newline);
  const std::string answers = newline == std::string::npos ? "" : text.substr(newline + 1);
  hl::ResetScript();
  try {
    hl::AddScript(script);
  } catch (const Exception& e) {
    kvfuzz::ExpectMessage(e.Message(), "KORVANE_HEADLESS_SCRIPT: cannot read \"");
    if (hl::PendingInputs() != 0) kvfuzz::Finding("a refused script added inputs");
  }
  try {
    hl::AddAnswers(answers);
  } catch (const Exception& e) {
    kvfuzz::ExpectMessage(e.Message(), "KORVANE_HEADLESS_ANSWERS: unknown answer \"");
  }
  hl::ResetScript();
  return 0;
}
