/*
 * Checks that CreateNamed hands back one object per name, filled by a loader callback, and that a
 * refused, failed or out-of-memory creation leaves the table without an entry. Sprite's destructor
 * writes its file name to a log the fixture owns, so the tests can tell which objects died and in
 * what order. EraseAll is checked through the same log.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "korvane/base/kvautoptr.h"

namespace {

using namespace KorvaneSystem;

struct Sprite {
  static inline std::vector<std::string>* destroyed = nullptr;
  std::string file;
  ~Sprite() {
    if (destroyed) destroyed->push_back(file);
  }
};

class NamedTable : public ::testing::Test {
 protected:
  void SetUp() override { Sprite::destroyed = &destroyed; }
  // The log is declared after the table, so it is destroyed first; sprites still in the table then
  // die with this pointer null instead of writing to a dead vector.
  void TearDown() override { Sprite::destroyed = nullptr; }

  Sprite& Create(const std::string& name, const std::string& file, bool fail = false) {
    return CreateNamed<EKvDraw>(table, initialized, name, [&](Sprite& s) {
      // The file name is set before the throw, so the log can show that the half-loaded sprite was
      // destroyed.
      s.file = file;
      if (fail) throw EKvDrawSurface(Messages::DrawSurface::LoadFailed, file);
    });
  }

  TKorvaneNamedTable<Sprite> table;
  bool initialized = true;
  std::vector<std::string> destroyed;
};

TEST_F(NamedTable, RefusesBeforeInitialisation) {
  initialized = false;
  try {
    Create("a", "a.bmp");
    FAIL();
  } catch (const EKvDraw& e) {
    EXPECT_EQ(e.Message(), "TKorvaneDraw エラー\n\nまだ初期化されてません。");
  }
  EXPECT_TRUE(table.empty());
}

TEST_F(NamedTable, AnExistingNameKeepsTheFirstObject) {
  Sprite& first = Create("hero", "hero.bmp");
  Sprite& again = Create("hero", "other.bmp");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(again.file, "hero.bmp");
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(NamedTable, AFailedLoadLeavesNoEntryAndPassesTheLoadersError) {
  try {
    Create("bad", "bad.bmp", true);
    FAIL();
  } catch (const EKvDrawSurface& e) {
    EXPECT_EQ(e.Message(),
              "TKorvaneDrawSurface エラー\n\nBMPの読み込みに失敗しました。\nファイル名：bad.bmp");
  }
  EXPECT_EQ(table.count("bad"), 0u);
  EXPECT_EQ(destroyed, std::vector<std::string>{"bad.bmp"});
}

// Out of memory while making the object leaves no empty entry behind for a later lookup.
struct Huge {
  Huge() { throw std::bad_alloc(); }
};

TEST_F(NamedTable, AllocationFailureLeavesNoEntry) {
  TKorvaneNamedTable<Huge> huge;
  bool loaded = false;
  EXPECT_THROW(CreateNamed<EKvSound>(huge, true, "big", [&](Huge&) { loaded = true; }),
               std::bad_alloc);
  EXPECT_TRUE(huge.empty());
  EXPECT_FALSE(loaded);
}

TEST_F(NamedTable, NamesOrderAsUnsignedBytesAndEraseAllGoesInThatOrder) {
  // As unsigned bytes, B is 0x42, a 0x61, b 0x62 and \xC3 195; as a signed char \xC3 would be -61
  // and come first.
  for (const char* n : {"b", "a", "ab", "\xC3\xA9", "B"}) Create(n, n);
  TKorvaneAutoPtr<Sprite> extra;
  extra = table.at("a").get();  // another holder keeps "a" alive past the erase
  EraseAll(table);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"B", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(extra->file, "a");
  table.erase("not there");  // erasing an absent name does nothing
}

}  // namespace
