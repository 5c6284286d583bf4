#include "card/waitms.h"

#include <cstdint>

#include "card/exit.h"
#include "platform/core/clock.h"
#include "platform/ui/forms/application.h"

void WaitMs(int ms) {
  const std::uint32_t start = GetTickCount();
  while (static_cast<std::int32_t>(GetTickCount() - start) < ms) {
    Application->ProcessMessages();
    if (Application->Terminated()) kesto::EndProgram(0);
    // Until the next message or the end of the wait, without using the processor.
    Application->WaitMessageUntil(start + static_cast<std::uint32_t>(ms));
  }
}
