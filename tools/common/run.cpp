/*
 * Turns exceptions and stop signals into one-line messages and exit statuses. A loader's catch
 * block calls RethrowAsCannotLoad to name the file, and an outer catch block calls ReportFailure
 * to print the result through Error. Both rethrow the exception in flight to find its type, so
 * they work only while one is being handled.
 */
#include "tools/common/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/exception.h"
#include "tools/common/cli.h"

namespace kvtools {
namespace {

// Empty when nothing is nested, since rethrow_if_nested then simply returns. bad_alloc is caught
// before its base class to get plain words.
std::string NestedReason(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& cause) {
    return cause.what();
  }
  return {};
}

std::string WithReason(std::string text, const std::string& reason) {
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

}  // namespace

bool StopRequested() { return kvplatform::StopSignal() != 0; }

int StopStatus() { return StopRequested() ? 128 + kvplatform::StopSignal() : 0; }

void Error(std::string_view text) {
  // A string_view need not end in a null, so the length is passed as the precision.
  std::fprintf(stderr, "%s: %.*s\n", ProgramName().c_str(), static_cast<int>(text.size()),
               text.data());
}

// A pair of newlines becomes ": " and a single one vanishes without a space: "A\n\nB\nC" gives "A:
// BC".
std::string OneLine(std::string_view message) {
  std::string line;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\n') {
      line += message[i];
    } else if (i + 1 < message.size() && message[i + 1] == '\n') {
      line += ": ";  // after the component's prefix
      ++i;
    }
  }
  return line;
}

std::string AudioSettingProblem() {
  const char* env = std::getenv("KORVANE_AUDIO");
  if (!env || !*env) return {};
  const std::string_view choice = env;
  // The size test rejects a bare "wav:" that names no file.
  if (choice == "sdl" || choice == "null" || (choice.starts_with("wav:") && choice.size() > 4))
    return {};
  return "KORVANE_AUDIO=" + std::string(choice) + ": not an audio output (sdl, null or wav:FILE)";
}

ToolError::ToolError(std::string message, std::string reason)
    : text_(WithReason(std::move(message), reason)) {}

ToolError CannotLoad(const std::string& file, const std::string& why) {
  return ToolError("cannot load " + file + ": " + why);
}

// The nested cause wins over the library's own message. Types without a handler here leave
// unchanged.
void RethrowAsCannotLoad(const std::string& file) {
  try {
    throw;
  } catch (const ToolError&) {
    throw;
  } catch (const Exception& e) {
    const std::string cause = NestedReason(e);
    throw CannotLoad(file, cause.empty() ? OneLine(e.Message()) : cause);
  } catch (const std::bad_alloc&) {
    throw CannotLoad(file, "out of memory");
  }
}

int ReportFailure() {
  try {
    // Exception comes before std::exception, its base, so that its message still passes through
    // OneLine.
    throw;
  } catch (const Exception& e) {
    Error(WithReason(OneLine(e.Message()), NestedReason(e)));
  } catch (const std::bad_alloc&) {
    Error("out of memory");
  } catch (const std::exception& e) {
    Error(WithReason(e.what(), NestedReason(e)));
  } catch (...) {
    Error("unexpected failure");
  }
  return 1;
}

}  // namespace kvtools
