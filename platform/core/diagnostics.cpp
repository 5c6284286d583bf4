/*
 * Reads two environment settings and reports bad values, with one mutex guarding the list of
 * disabled names, the record of printed texts and the sink. The first ImplementationEnabled call
 * parses KORVANE_DISABLE and keeps the result; an override replaces that list, while SeedSetting
 * reads its variable afresh. Warnings from all three go through WarnOnce, which takes the same
 * mutex, so a caller must release it first.
 */
#include "platform/core/diagnostics.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/core/immortal.h"

namespace kvplatform {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Splits at commas, spaces and tabs, dropping empty pieces and duplicates. "AVX2, sse2" gives avx2
// from 0 to 4, an empty piece at 5 and sse2 from 6 to 10.
std::set<std::string, std::less<>> ParseList(std::string_view list) {
  std::set<std::string, std::less<>> names;
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    if (end > i) names.insert(Lower(list.substr(i, end - i)));
    i = end + 1;
  }
  return names;
}

struct State {
  std::mutex mu;
  std::set<std::string, std::less<>> printed;
  std::function<void(std::string_view)> sink;
  bool disabled_read = false;
  std::set<std::string, std::less<>> disabled;
};

// Never destroyed, as warnings may come from objects torn down at exit.
State& Shared() {
  static Immortal<State> s;
  return s.get();
}

// Every name a family of forms asks ImplementationEnabled by.
constexpr std::string_view kImplementations[] = {"avx512", "avx2", "sse2", "scalar", "d3dspans"};

// Under mu. Returns the warning for names that switch nothing off (a typo such as "avx" would
// otherwise leave the user believing a form is off), empty when every name is known.
std::string ReadDisabled(State& s, std::optional<std::string> names) {
  if (!names) {
    const char* env = std::getenv("KORVANE_DISABLE");
    if (env) names = env;
  }
  s.disabled = names ? ParseList(*names) : std::set<std::string, std::less<>>{};
  s.disabled_read = true;
  std::string unknown;
  for (auto it = s.disabled.begin(); it != s.disabled.end();) {
    if (std::find(std::begin(kImplementations), std::end(kImplementations), *it) !=
        std::end(kImplementations)) {
      ++it;
      continue;
    }
    unknown += (unknown.empty() ? "\"" : ", \"") + *it + "\"";
    // Erasing invalidates the iterator, so the loop goes on from the one returned.
    it = s.disabled.erase(it);
  }
  if (unknown.empty()) return {};
  std::string known;
  for (std::string_view name : kImplementations)
    known += (known.empty() ? "" : ", ") + std::string(name);
  // An unknown name can only come from a given list, so names holds a value here.
  return "KORVANE_DISABLE=" + *names + ": " + unknown + " names no instruction-set form (" + known +
         "); ignored";
}

}  // namespace

bool WarnOnce(std::string_view text) {
  State& s = Shared();
  std::lock_guard lk(s.mu);
  if (!s.printed.emplace(text).second) return false;
  std::string line = std::string(program_invocation_short_name) + ": warning: " + std::string(text);
  // The sink runs with mu held, so it must not call a function here that locks it.
  if (s.sink) {
    s.sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return true;
}

std::optional<std::uint32_t> SeedSetting() {
  const char* text = std::getenv("KORVANE_SEED");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  // strtoull by itself accepts leading spaces and a sign, and wraps -1 to a huge value, so the
  // first character must be a digit. The end check turns away 12x, errno a value too large for the
  // type, and the last bound 4294967296.
  if (*end == '\0' && errno == 0 && text[0] >= '0' && text[0] <= '9' && seed <= 0xFFFFFFFFull)
    return static_cast<std::uint32_t>(seed);
  WarnOnce("KORVANE_SEED=" + std::string(text) +
           ": not a whole number from 0 to 4294967295; ignored");
  return std::nullopt;
}

bool ImplementationEnabled(std::string_view implementation) {
  State& s = Shared();
  std::string warning;
  bool enabled = false;
  {
    std::lock_guard lk(s.mu);
    if (!s.disabled_read) warning = ReadDisabled(s, std::nullopt);
    enabled = !s.disabled.contains(Lower(implementation));
  }
  if (!warning.empty()) WarnOnce(warning);
  return enabled;
}

void OverrideDisabledImplementations(std::optional<std::string> names) {
  State& s = Shared();
  std::string warning;
  {
    std::lock_guard lk(s.mu);
    warning = ReadDisabled(s, std::move(names));
  }
  if (!warning.empty()) WarnOnce(warning);
}

void RedirectWarnings(std::function<void(std::string_view line)> sink) {
  State& s = Shared();
  std::lock_guard lk(s.mu);
  s.sink = std::move(sink);
  // A text printed before can then reach the new sink.
  s.printed.clear();
}

}  // namespace kvplatform
