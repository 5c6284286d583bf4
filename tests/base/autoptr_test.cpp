#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "korvane/base/kvautoptr.h"

namespace {

using KorvaneSystem::EKvAutoPtr;
using KorvaneSystem::TKorvaneAutoPtr;
using KorvaneSystem::TReferenceCountHash;

struct Tracked {
  explicit Tracked(std::vector<int>& log, int id = 0) : log(log), id(id) {}
  ~Tracked() { log.push_back(id); }
  std::vector<int>& log;
  int id;
};

TReferenceCountHash& Reg() { return TReferenceCountHash::Instance(); }

TEST(AutoPtr, IndependentlyBuiltPointersShareOneCount) {
  std::vector<int> deleted;
  auto* raw = new Tracked(deleted, 1);
  {
    TKorvaneAutoPtr<Tracked> a;
    a = raw;
    {
      TKorvaneAutoPtr<Tracked> b;
      b = raw;  // not copied from a: found through the registry
      EXPECT_EQ(Reg().CountOf(raw), 2);
      TKorvaneAutoPtr<Tracked> c(b);
      EXPECT_EQ(Reg().CountOf(raw), 3);
    }
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(a->id, 1);
  }
  EXPECT_EQ(deleted, std::vector<int>{1});
  EXPECT_EQ(Reg().CountOf(raw), 0);
}

TEST(AutoPtr, AssigningTheHeldAddressChangesNothing) {
  std::vector<int> deleted;
  TKorvaneAutoPtr<Tracked> a;
  a = new Tracked(deleted);
  Tracked* raw = a.get();
  a = raw;
  TKorvaneAutoPtr<Tracked>& same = a;
  a = same;
  EXPECT_EQ(Reg().CountOf(raw), 1);
  EXPECT_TRUE(deleted.empty());
}

// The old object is gone before the new address is registered: its destructor sees a registry
// that does not hold the new one yet.
TEST(AutoPtr, LastShareDeletesBeforeTheNewOneRegisters) {
  struct Probe {
    std::vector<int>* log = nullptr;
    const void* next = nullptr;
    ~Probe() {
      if (log) log->push_back(TReferenceCountHash::Instance().CountOf(next));
    }
  };
  std::vector<int> seen;
  auto* second = new Probe;
  TKorvaneAutoPtr<Probe> p;
  p = new Probe{&seen, second};
  p = second;
  EXPECT_EQ(seen, std::vector<int>{0});
  EXPECT_EQ(Reg().CountOf(second), 1);
}

TEST(AutoPtr, NullPointersNeverTouchTheRegistry) {
  TKorvaneAutoPtr<int> a;
  TKorvaneAutoPtr<int> b(a);
  b = a;
  b = nullptr;
  EXPECT_FALSE(a);
  EXPECT_FALSE(Reg().ReleaseReference(nullptr));
}

// Addresses 0x20000 apart share a bucket; 16 bytes apart they are neighbours.
TEST(AutoPtr, BucketsAndChainsKeepNeighboursApart) {
  constexpr std::size_t kStride = 0x20000;
  std::unique_ptr<char[]> block(new char[3 * kStride + 64]);
  auto base = reinterpret_cast<std::uintptr_t>(block.get());
  base = (base + 15) & ~std::uintptr_t{15};
  void* x = reinterpret_cast<void*>(base);
  void* y = reinterpret_cast<void*>(base + kStride);
  void* z = reinterpret_cast<void*>(base + 2 * kStride);
  void* w = reinterpret_cast<void*>(base + 16);
  EXPECT_EQ(TReferenceCountHash::Bucket(x), TReferenceCountHash::Bucket(y));
  EXPECT_EQ((TReferenceCountHash::Bucket(x) + 1) % 8192, TReferenceCountHash::Bucket(w));
  const std::size_t b = TReferenceCountHash::Bucket(x);
  Reg().AddReference(x);
  Reg().AddReference(y);
  Reg().AddReference(z);
  Reg().AddReference(y);
  EXPECT_EQ(Reg().Head(b)->pointer, z);  // new nodes go to the front
  EXPECT_EQ(Reg().CountOf(y), 2);
  EXPECT_EQ(Reg().CountOf(w), 0);
  // Unlink from the middle, then the head, then the last.
  EXPECT_FALSE(Reg().ReleaseReference(y));
  EXPECT_TRUE(Reg().ReleaseReference(y));
  EXPECT_EQ(Reg().Head(b)->next->pointer, x);
  EXPECT_EQ(Reg().Head(b)->next->prev, Reg().Head(b));
  EXPECT_TRUE(Reg().ReleaseReference(z));
  EXPECT_EQ(Reg().Head(b)->pointer, x);
  EXPECT_EQ(Reg().Head(b)->prev, nullptr);
  EXPECT_TRUE(Reg().ReleaseReference(x));
  EXPECT_EQ(Reg().Head(b), nullptr);
}

TEST(AutoPtr, ReleasingAnUnlistedAddressRaisesAndDeletesNothing) {
  int local = 5;
  try {
    (void)Reg().ReleaseReference(&local);
    FAIL() << "no error raised";
  } catch (const EKvAutoPtr& e) {
    EXPECT_EQ(e.Message(),
              "TKorvaneAutoPtr エラー\n\nリストされていないポインタが検出されました。");
  }
  EXPECT_EQ(local, 5);
  EXPECT_EQ(Reg().CountOf(&local), 0);
}

// An owning pointer in an object destroyed at exit still finds the registry: this child
// process must exit cleanly.
TEST(AutoPtrDeathTest, PointersDestroyedAtExitFindTheRegistry) {
  EXPECT_EXIT(
      {
        static TKorvaneAutoPtr<int> atExit;
        atExit = new int(7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
