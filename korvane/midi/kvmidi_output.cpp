// TKorvaneMidi's two send primitives: every played event, fade step and effect message goes out
// through one of them.
#include <chrono>
#include <thread>

#include "korvane/midi/kvmidi.h"

namespace KorvaneMidiSystem {
namespace {

constexpr int kBusyAttempts = 200;
// A device that keeps a buffer longer than this is reset, which hands every buffer back.
constexpr auto kReleaseTimeout = std::chrono::seconds(2);

}  // namespace

void TKorvaneMidi::ShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  midiOutShortMsg(FMidiOut, DWORD{status} | DWORD{data1} << 8 | DWORD{data2} << 16);
}

void TKorvaneMidi::LongMsg(const std::uint8_t* data, std::uint32_t length) {
  MIDIHDR header{};
  header.lpData = reinterpret_cast<char*>(const_cast<std::uint8_t*>(data));
  header.dwBufferLength = length;
  midiOutPrepareHeader(FMidiOut, &header, sizeof header);
  for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
    if (midiOutLongMsg(FMidiOut, &header, sizeof header) != MIDIERR_NOTREADY) break;
  }
  // The caller frees the bytes once this returns, so the device must be done with them. This
  // waits in real time, not on the platform clock: it may run on the thread that advances a
  // virtual clock.
  const auto giveUp = std::chrono::steady_clock::now() + kReleaseTimeout;
  for (int polls = 0;
       midiOutUnprepareHeader(FMidiOut, &header, sizeof header) == MIDIERR_STILLPLAYING; ++polls) {
    if (std::chrono::steady_clock::now() > giveUp) {
      midiOutReset(FMidiOut);
    } else if (polls < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

}  // namespace KorvaneMidiSystem
