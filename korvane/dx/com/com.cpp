/*
 * Counts initialisations per thread, so one thread's CoInitialize does nothing for another.
 */
#include "korvane/dx/com/com.h"

namespace kvcom {
namespace {
thread_local int t_initCount = 0;
}

HRESULT CoInitialize(void*) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

bool CoInitialized() { return t_initCount > 0; }

}  // namespace kvcom
