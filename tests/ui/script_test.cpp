// The headless script's text form, as KORVANE_HEADLESS_SCRIPT and KORVANE_HEADLESS_ANSWERS give
// it: every entry is read whole, and one that cannot be read is refused with its text, adding
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/headless/script_store.h"

namespace {

namespace hl = kvplatform::headless;

TEST(HeadlessScriptText, EntriesBecomeScriptedInputs) {
  hl::ResetScript();
  hl::AddScript(
      "1500:key:13;2000:key:0x20;;4000:menu:File/Exit;900:close;1200:click:40,-3;"
      "3000:capture:frame.png;3100:rclick:5,6;3200:move:7,8;3300:drag:1,2,30,40;"
      "3400:wheel:5,5,-120");
  // A key is a press and a release, a click likewise; a drag is a press, four moves and a
  // release.
  EXPECT_EQ(hl::PendingInputs(), 2 + 2 + 1 + 1 + 2 + 1 + 2 + 1 + 6 + 1);
  hl::ResetScript();
}

TEST(HeadlessScriptText, AnEntryThatCannotBeReadIsRefusedByName) {
  const char* bad[] = {
      "1000:key:13xyz",   "-5:close",        "4294967296:close", "key:13",         "1000:key:abc",
      "1000:key:",        "1000:key:65536",  "1000:key:0",       "1000:key:-1",    "1000:click:4",
      "1000:click:4,y",   "1000:menu:",      "1000:close:now",   "1000:jump",      "+5:close",
      "1000:click:4,5,6", "1000:click:,4,5", "1000:drag:1,2,3",  "1000:wheel:1,2", "1000:move:1,,2",
  };
  for (const char* entry : bad) {
    SCOPED_TRACE(entry);
    hl::ResetScript();
    try {
      hl::AddScript(std::string("10:close;") + entry);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind(
                    std::string("KORVANE_HEADLESS_SCRIPT: cannot read \"") + entry + "\": ", 0),
                0u)
          << e.Message();
    }
    EXPECT_EQ(hl::PendingInputs(), 0);  // the good entry before it was not added either
  }
  try {
    hl::AddAnswers("yes;maybe");
    ADD_FAILURE() << "read";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "KORVANE_HEADLESS_ANSWERS: unknown answer \"maybe\"");
  }
  hl::ResetScript();
}

}  // namespace
