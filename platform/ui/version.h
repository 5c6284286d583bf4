// The system version query. This layer answers as the NT family (a protected, multi-user
// system like Linux) with the kernel's release as the version; KORVANE_WINVER=nt|9x or
// OverrideVersionPlatform chooses the answer instead (tests).
#pragma once

#include <optional>

#include "platform/core/wintypes.h"

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills the record; fails (FALSE) unless dwOSVersionInfoSize is 148.
BOOL GetVersionExA(OSVERSIONINFOA* info);

namespace kvplatform {
enum class VersionPlatform { Nt, Win9x };
// Makes GetVersionExA answer as the given family (nothing: back to KORVANE_WINVER or NT).
void OverrideVersionPlatform(std::optional<VersionPlatform> platform);
}  // namespace kvplatform
