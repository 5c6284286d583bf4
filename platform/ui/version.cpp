/*
 * Answers the Win32 version query as one of two system families. The family is worked out afresh
 * on each query: an override set from code wins, then the environment variable, then NT. The 9x
 * answer is a fixed record, while the NT answer takes its numbers and text from uname.
 */
#include "platform/ui/version.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/diagnostics.h"
#include "platform/core/immortal.h"

namespace kvplatform {
namespace {
std::optional<VersionPlatform>& Override() {
  static Immortal<std::optional<VersionPlatform>> platform;
  return platform.get();
}

VersionPlatform AnsweredPlatform() {
  if (Override()) return *Override();
  // Unset and empty count alike. The match is exact, so "NT" in capitals draws the warning and
  // still answers nt.
  const char* env = std::getenv("KORVANE_WINVER");
  if (!env || !*env) return VersionPlatform::Nt;
  const std::string_view value(env);
  if (value == "9x") return VersionPlatform::Win9x;
  if (value != "nt")
    WarnOnce("KORVANE_WINVER=" + std::string(value) +
             " is not a system family (nt or 9x); answering nt");
  return VersionPlatform::Nt;
}
}  // namespace

void OverrideVersionPlatform(std::optional<VersionPlatform> platform) { Override() = platform; }
}  // namespace kvplatform

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return 0;
  // Clears all but the size field, which stays as the caller set it.
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0,
              sizeof(OSVERSIONINFOA) - sizeof(DWORD));
  if (kvplatform::AnsweredPlatform() == kvplatform::VersionPlatform::Win9x) {
    // The last of that family: 4.90.
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 90;
    info->dwBuildNumber = 3000;
    return 1;
  }
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  unsigned major = 0, minor = 0, patch = 0;
  utsname name{};
  if (uname(&name) == 0) {
    // A release of "6.8.0-45-generic" gives 6, 8 and 0; parts that cannot be read keep their
    // zeros.
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
    const std::string text = std::string(name.sysname) + " " + name.release;
    // At most 127 bytes are copied, so the zero left by the memset ends the text.
    std::strncpy(info->szCSDVersion, text.c_str(), sizeof info->szCSDVersion - 1);
  }
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = patch;
  return 1;
}
