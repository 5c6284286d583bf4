/*
 * Collects MIDI events at absolute ticks in any order and turns them into file bytes. The SmfTrack
 * methods build each message complete with its status byte and store it through Add with a rank
 * and a sequence number. Encode sorts the events by tick, rank and sequence, then writes the gaps
 * between them as delta times. WriteSmf encodes each track and puts the chunk headers around the
 * results.
 */
#include "card/resources/gen/smf.h"

#include <algorithm>
#include <stdexcept>

namespace cardgen {
namespace {

// Seven bits go in each byte, highest group first, and every byte but the last has its top bit
// set. The groups are peeled off from the low end, so they are buffered and written backwards: 960
// becomes 0x87 0x40. Five bytes are enough for 32 bits.
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(buf[--n]);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint8_t Data7(int v) {
  // Throws instead of masking, because a data byte with its top bit set would be read as a status
  // byte.
  if (v < 0 || v > 127) throw std::out_of_range("MIDI data byte out of range");
  return static_cast<std::uint8_t>(v);
}

std::vector<std::uint8_t> MetaBytes(int type, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> b{0xFF, static_cast<std::uint8_t>(type)};
  PutVarLen(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace

void SmfTrack::Add(std::uint32_t tick, Rank rank, std::vector<std::uint8_t> bytes) {
  // The count before insertion serves as the sequence number, recording the order of the calls.
  events_.push_back({tick, rank, events_.size(), std::move(bytes)});
}

void SmfTrack::Note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity) {
  const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
  Add(tick, Rank::NoteOn, {static_cast<std::uint8_t>(0x90 | ch), Data7(key), Data7(velocity)});
  // NoteOff ranks before NoteOn, so a key struck again at the tick where it ends is released
  // first. For the same reason `length` must be at least 1: at 0 the release would sort ahead of
  // its own note-on.
  Add(tick + length, Rank::NoteOff, {static_cast<std::uint8_t>(0x80 | ch), Data7(key), 64});
}

void SmfTrack::Program(std::uint32_t tick, int channel, int program) {
  Add(tick, Rank::Control, {static_cast<std::uint8_t>(0xC0 | (channel & 0x0F)), Data7(program)});
}

void SmfTrack::Control(std::uint32_t tick, int channel, int controller, int value) {
  Add(tick, Rank::Control,
      {static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), Data7(controller), Data7(value)});
}

void SmfTrack::Tempo(std::uint32_t tick, std::uint32_t us) {
  // The tempo takes three bytes, high byte first, so only the low 24 bits of `us` are kept: 631578
  // becomes 09 A3 1A.
  Add(tick, Rank::Setup,
      MetaBytes(0x51, {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                       static_cast<std::uint8_t>(us)}));
}

void SmfTrack::TimeSignature(std::uint32_t tick, int numerator, int denominatorPower) {
  // The denominator is a power of two, so 3 and 2 mean 3/4.
  Add(tick, Rank::Setup, MetaBytes(0x58, {Data7(numerator), Data7(denominatorPower), 24, 8}));
}

void SmfTrack::KeySignature(std::uint32_t tick, int sharps, bool minor) {
  // Flats are negative and stored in two's complement: -3 becomes 0xFD.
  Add(tick, Rank::Setup,
      MetaBytes(0x59, {static_cast<std::uint8_t>(static_cast<std::int8_t>(sharps)),
                       static_cast<std::uint8_t>(minor ? 1 : 0)}));
}

void SmfTrack::Text(std::uint32_t tick, int metaType, const std::string& text) {
  Add(tick, Rank::Setup, MetaBytes(metaType, std::vector<std::uint8_t>(text.begin(), text.end())));
}

void SmfTrack::Cue(std::uint32_t tick, const std::string& text) {
  Add(tick, Rank::Cue, MetaBytes(0x07, std::vector<std::uint8_t>(text.begin(), text.end())));
}

void SmfTrack::SysEx(std::uint32_t tick, const std::vector<std::uint8_t>& bodyWithF7) {
  std::vector<std::uint8_t> b{0xF0};
  // The length counts the closing F7, which the caller supplies as part of the body.
  PutVarLen(b, static_cast<std::uint32_t>(bodyWithF7.size()));
  b.insert(b.end(), bodyWithF7.begin(), bodyWithF7.end());
  Add(tick, Rank::Setup, std::move(b));
}

std::vector<std::uint8_t> SmfTrack::Encode(std::uint32_t endTick) const {
  std::vector<const Event*> order;
  for (const Event& e : events_) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const Event* a, const Event* b) {
    if (a->tick != b->tick) return a->tick < b->tick;
    if (a->rank != b->rank) return a->rank < b->rank;
    // std::sort is not stable, so the sequence number is what keeps calls of equal tick and rank
    // in order, such as a program change before its controllers.
    return a->seq < b->seq;
  });
  std::vector<std::uint8_t> out;
  std::uint32_t now = 0;
  for (const Event* e : order) {
    // Sorted ticks make this difference never negative: events at 960 and 1860 give deltas of 960
    // and 900.
    PutVarLen(out, e->tick - now);
    now = e->tick;
    out.insert(out.end(), e->bytes.begin(), e->bytes.end());
  }
  PutVarLen(out, endTick > now ? endTick - now : 0);
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
  return out;
}

std::vector<std::uint8_t> WriteSmf(int format, int division, const std::vector<SmfTrack>& tracks,
                                   std::uint32_t endTick) {
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
  Put32(out, 6);
  Put16(out, static_cast<std::uint32_t>(format));
  Put16(out, static_cast<std::uint32_t>(tracks.size()));
  Put16(out, static_cast<std::uint32_t>(division));
  for (const SmfTrack& t : tracks) {
    // Encoded before its header is written, because the chunk's byte count comes ahead of the
    // body.
    const std::vector<std::uint8_t> body = t.Encode(endTick);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace cardgen
