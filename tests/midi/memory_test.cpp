// A song that does not fit in memory: the allocation of a track fails (through a limit on the
// size of one allocation that this test program puts in every operator new), and Load refuses
// the song with the file-data message, keeps nothing of it, and passes the cause on.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

#include "korvane/base/kvmessages.h"
#include "midi_test_support.h"

namespace {
std::atomic<std::size_t> gLargestAllocation{SIZE_MAX};
}  // namespace

// GCC takes the replaced operators for the library's and warns that free does not match them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every plain form is replaced, so that each allocation and its release pair up.
namespace {
void* Allocate(std::size_t size) noexcept {
  if (size > gLargestAllocation.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace midi_test {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;

class AllocationLimit {
 public:
  explicit AllocationLimit(std::size_t bytes) { gLargestAllocation.store(bytes); }
  ~AllocationLimit() { gLargestAllocation.store(SIZE_MAX); }
};

TEST_F(MidiFixture, ASongThatDoesNotFitInMemoryIsRefusedWithNothingKept) {
  // Two small tracks, then one of 2 MB, which the limit refuses.
  const Bytes big(2 << 20, 0x00);
  resource = std::make_unique<kvplatform::OwnedResource>(
      "MIDI", "big",
      Song(1, 96, {Cat({NoteOn(0, 0, 60), Eot(96)}), Cat({NoteOn(0, 1, 60), Eot(96)}), big}));
  std::exception_ptr caught;
  {
    AllocationLimit limit(1 << 20);
    try {
      midi.Load("big");
    } catch (...) {
      caught = std::current_exception();
    }
  }
  ASSERT_TRUE(caught);
  try {
    std::rethrow_exception(caught);
  } catch (const KorvaneSystem::EKvMidi& e) {
    EXPECT_EQ(e.Message(), KorvaneSystem::EKvMidi(Msg::BadFileData, "big").Message());
    EXPECT_THROW(std::rethrow_if_nested(e), std::bad_alloc) << "the cause travels with the error";
  }
  EXPECT_FALSE(midi.Loaded());
  EXPECT_EQ(midi.LengthSeconds(), 0);
  try {
    midi.Play(false);
    FAIL() << "nothing is loaded";
  } catch (const KorvaneSystem::EKvMidi& e) {
    EXPECT_EQ(e.Message(), KorvaneSystem::EKvMidi(Msg::NotLoaded).Message());
  }
  // Memory back, the same song loads.
  midi.Load("big");
  EXPECT_TRUE(midi.Loaded());
}

}  // namespace
}  // namespace midi_test
