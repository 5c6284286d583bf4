/*
 * Checks the warning that is printed once per text and the list that switches instruction-set
 * forms off. Both tests redirect the warnings into a local vector, run the calls and then take the
 * redirect away before comparing lines, so a failed ASSERT cannot leave a lambda behind that
 * writes to a dead vector. The override of the list is process-wide and is withdrawn at the end.
 */
#include "platform/core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Diagnostics, AWarningIsPrintedOncePerTextWithTheProgramsName) {
  std::vector<std::string> lines;
  kvplatform::RedirectWarnings([&](std::string_view l) { lines.emplace_back(l); });
  // The return value tells whether the text was new. The same words again give false and add no
  // line, while a different text is printed.
  EXPECT_TRUE(kvplatform::WarnOnce("KORVANE_VIDEO 'x' is not a video backend"));
  EXPECT_FALSE(kvplatform::WarnOnce("KORVANE_VIDEO 'x' is not a video backend"));
  EXPECT_TRUE(kvplatform::WarnOnce("another"));
  kvplatform::RedirectWarnings({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(program_invocation_short_name) +
                          ": warning: KORVANE_VIDEO 'x' is not a video backend");
}

// A name that switches nothing off is warned about once, with the names that exist.
TEST(Diagnostics, DisabledImplementationsAreNamedInAListWithoutRegardToCase) {
  struct Case {
    const char* list;
    bool avx2, sse2, neon;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"", true, true, true, nullptr},
      {"avx2", false, true, true, nullptr},
      {"AVX2,sse2", false, false, true, nullptr},
      {" sse2 , avx2,d3dspans", false, false, true, nullptr},
      {"avx", true, true, true,  // a prefix names nothing
       "KORVANE_DISABLE=avx: \"avx\" names no instruction-set form (avx512, avx2, sse2, scalar, d3dspans); ignored"},
      {"sse2,Neon,avx", true, false, true,
       "KORVANE_DISABLE=sse2,Neon,avx: \"avx\", \"neon\" names no instruction-set form (avx512, avx2, sse2, scalar, "
       "d3dspans); ignored"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    kvplatform::RedirectWarnings([&](std::string_view l) { lines.emplace_back(l); });
    kvplatform::OverrideDisabledImplementations(c.list);
    EXPECT_EQ(kvplatform::ImplementationEnabled("avx2"), c.avx2) << c.list;
    EXPECT_EQ(kvplatform::ImplementationEnabled("SSE2"), c.sse2) << c.list;
    // "neon" is not among the known names, so it stays enabled even in the row that lists it.
    EXPECT_EQ(kvplatform::ImplementationEnabled("neon"), c.neon) << c.list;
    // The same list is applied a second time on purpose: the single line expected below shows that
    // its warning is not repeated.
    kvplatform::OverrideDisabledImplementations(c.list);
    kvplatform::RedirectWarnings({});
    if (!c.warning) {
      EXPECT_TRUE(lines.empty()) << c.list << ": " << lines.front();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.list;
    // The warning quotes the list as it was written but names the unknown entries in lower case,
    // and "avx" comes before "neon" although the list has them the other way round.
    EXPECT_EQ(lines[0], std::string(program_invocation_short_name) + ": warning: " + c.warning);
  }
  // Ends the override, so that tests run later do not inherit the last row's list.
  kvplatform::OverrideDisabledImplementations(std::nullopt);
}

}  // namespace
