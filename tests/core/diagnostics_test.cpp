/*
 * Checks that a warning prints once per text and that implementations can be switched off by name.
 * Both are steered through settings shared by the whole program, so each test ends by handing back
 * an empty value.
 */
#include "platform/core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Diagnostics, AWarningIsPrintedOncePerTextWithTheProgramsName) {
  std::vector<std::string> lines;
  kvplatform::RedirectWarnings([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(kvplatform::WarnOnce("KORVANE_VIDEO 'x' is not a video backend"));
  EXPECT_FALSE(kvplatform::WarnOnce("KORVANE_VIDEO 'x' is not a video backend"));
  EXPECT_TRUE(kvplatform::WarnOnce("another"));
  // The callback holds a reference to lines, so it is withdrawn before that vector goes away.
  kvplatform::RedirectWarnings({});
  // Three calls leave two lines, because the repeated text returned false and printed nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(program_invocation_short_name) +
                          ": warning: KORVANE_VIDEO 'x' is not a video backend");
}

TEST(Diagnostics, DisabledImplementationsAreNamedInAListWithoutRegardToCase) {
  struct Case {
    const char* list;
    bool avx2, sse2, neon;
  } cases[] = {
      {"", true, true, true},
      {"avx2", false, true, true},
      {"AVX2,sse2", false, false, true},
      {" sse2 , avx2", false, false, true},
      {"avx", true, true, true},  // a prefix names nothing
  };
  for (const Case& c : cases) {
    kvplatform::OverrideDisabledImplementations(c.list);
    EXPECT_EQ(kvplatform::ImplementationEnabled("avx2"), c.avx2) << c.list;
    // Asked for in capitals, so case is ignored in the question as well as in the list.
    EXPECT_EQ(kvplatform::ImplementationEnabled("SSE2"), c.sse2) << c.list;
    EXPECT_EQ(kvplatform::ImplementationEnabled("neon"), c.neon) << c.list;
  }
  kvplatform::OverrideDisabledImplementations(std::nullopt);
}

}  // namespace
