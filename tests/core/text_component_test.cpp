/*
 * Covers separate pieces of the core: text conversion, component ownership, the palette and
 * injected failures. Ownership is watched through Probe, which logs its name when destroyed, so
 * the log shows the order of destruction. The palette and the failure counters are state shared
 * between calls, and their tests check what a series of calls leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/text.h"

namespace {

TEST(Text, Cp932RoundTripsJapanese) {
  const std::string utf8 = "ＭＳ Ｐゴシック、今年もよろしく";
  const std::string sjis = kvplatform::Utf8ToCp932(utf8);
  EXPECT_EQ(static_cast<unsigned char>(sjis[0]), 0x82);  // full-width M
  EXPECT_EQ(static_cast<unsigned char>(sjis[1]), 0x6C);
  EXPECT_EQ(kvplatform::Cp932ToUtf8(sjis), utf8);
  EXPECT_THROW(kvplatform::Cp932ToUtf8("\x82"), Exception);  // a lead byte alone
}

TEST(Text, Utf8DecodingReplacesInvalidSequences) {
  EXPECT_EQ(kvplatform::Utf8ToUtf32("aé今😀"), U"aé今😀");
  // C0 and AF do not form a valid sequence, and both bytes are replaced on their own: two
  // replacement characters stand between a and b.
  EXPECT_EQ(kvplatform::Utf8ToUtf32("a\xC0\xAF"
                                    "b"),
            U"a\uFFFD\uFFFDb");                                     // overlong slash
  EXPECT_EQ(kvplatform::Utf8ToUtf32("\xE4\xBB"), U"\uFFFD\uFFFD");  // cut short
  EXPECT_EQ(kvplatform::Utf32ToUtf8(U"よろしくお願いします！"), "よろしくお願いします！");
}

// The log is held by reference and written in the destructor, so it has to outlive the component;
// the test declares it outside the block that ends the owner.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TComponent(owner), log_(log) {
    Name = std::move(name);
  }
  ~Probe() override { log_.push_back(Name); }

 private:
  std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysOwnedLastFirstAndForgetsOnesDeletedEarlier) {
  std::vector<std::string> log;
  {
    TComponent form(nullptr);
    NewComponent<Probe>(&form, log, "a");
    auto* b = NewComponent<Probe>(&form, log, "b");
    NewComponent<Probe>(b, log, "b.child");
    NewComponent<Probe>(&form, log, "c");
    EXPECT_EQ(form.ComponentCount(), 3);
    // Deleting a child directly must also take it off the owner's list, or the owner would delete
    // it a second time at the end of the block.
    delete form.Components(0);  // "a" leaves its owner's list
    EXPECT_EQ(form.ComponentCount(), 2);
  }
  // "c" goes before "b" because the newest is destroyed first. "b.child" follows "b" because
  // Probe's destructor body logs before the base class destroys what it owns.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "b", "b.child"}));
}

TEST(Component, PaletteListsPagesAndClasses) {
  kvplatform::RegisterComponents("Korvane", {"TKorvaneMidi"});
  kvplatform::RegisterComponents("Standard", {"TTateLabel"});
  // TKorvaneMidi is registered for the second time and adds no entry, so three remain in total.
  kvplatform::RegisterComponents("Korvane", {"TKorvaneSound", "TKorvaneMidi"});
  EXPECT_TRUE(kvplatform::PaletteHas("Korvane", "TKorvaneSound"));
  EXPECT_FALSE(kvplatform::PaletteHas("Standard", "TKorvaneSound"));
  EXPECT_EQ(kvplatform::PalettePages(), (std::vector<std::string>{"Korvane", "Standard"}));
  EXPECT_EQ(kvplatform::PaletteEntries().size(), 3u);
}

TEST(FailureInjection, SkipsThenFailsThenRecovers) {
  kvplatform::ScopedFailures scope;
  // The 2 is the number of failures and the 1 the number of calls let through first: pass, fail,
  // fail, pass. Another name is not affected.
  kvplatform::FailNext("op", 2, 1);
  EXPECT_FALSE(kvplatform::ShouldFail("op"));
  EXPECT_TRUE(kvplatform::ShouldFail("op"));
  EXPECT_TRUE(kvplatform::ShouldFail("op"));
  EXPECT_FALSE(kvplatform::ShouldFail("op"));
  EXPECT_FALSE(kvplatform::ShouldFail("other"));
}

}  // namespace
