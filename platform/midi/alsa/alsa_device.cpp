// MIDI output to an external synth through an ALSA sequencer port of our own, connected to the
// CLIENT:PORT given in KORVANE_MIDI_OUT (for example "alsa:128:0" or "alsa:FLUID Synth:0").
// Messages go out directly, unqueued, so they keep the sender's timing.
#include <alsa/asoundlib.h>

#include <mutex>

#include "platform/midi/midi_device.h"

namespace kvplatform::midi {
namespace {

// alsa-lib reports failures on stderr by itself; a missing sequencer is an ordinary case here.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The length counts the status byte. The low four bits are the channel and are masked off, so 0x93
// is looked up as 0x90 and gives 3.
int ShortMessageLength(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: return 3;
    case 0xC0:
    case 0xD0: return 2;
    default: return 0;  // not a channel message: a sequencer port has nothing to carry it as
  }
}

// Owns one sequencer handle, its port and a byte-to-event encoder. Instances come only from Open,
// which returns null unless every step of Start succeeded, so the sending methods use the handles
// without checking them. The mutex keeps threads from interleaving on the shared encoder and
// handle.
class AlsaDevice final : public MidiDevice {
 public:
  static std::unique_ptr<AlsaDevice> Open(const std::string& address) {
    auto device = std::unique_ptr<AlsaDevice>(new AlsaDevice);
    // When Start fails halfway, dropping the device runs its destructor, which releases whatever
    // was already opened.
    if (!device->Start(address)) return nullptr;
    return device;
  }

  ~AlsaDevice() override {
    if (encoder_) snd_midi_event_free(encoder_);
    if (seq_) snd_seq_close(seq_);
  }

  void ShortMessage(DWORD packed) override { ShortMessages(&packed, 1); }

  void ShortMessages(const DWORD* packed, std::size_t count) override {
    // One lock covers the whole batch, so messages from another thread cannot land in the middle
    // of it.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) SendShort(packed[i]);
  }

  MMRESULT LongMessage(MIDIHDR& header) override {
    std::lock_guard lock(mutex_);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // The event only points at the caller's buffer, so lpData must stay valid until Send returns.
    // The header is marked done after that, not before.
    snd_seq_ev_set_sysex(&ev, header.dwBufferLength, header.lpData);
    Send(ev);  // a direct event is copied out before the call returns
    MarkDone(header);
    return MMSYSERR_NOERROR;
  }

  // LongMessage keeps no buffer once it returns, so the answer is false for every header.
  bool StillHolds(MIDIHDR& header) override {
    MarkDone(header);
    return false;
  }

  void Reset() override {
    std::lock_guard lock(mutex_);
    for (int ch = 0; ch < 16; ++ch) {
      // By the MIDI standard 64 is the sustain pedal and 123 is all notes off. The pedal is
      // released first, since a held pedal can keep notes sounding after the second message.
      // Sixteen channels make 32 events.
      for (unsigned controller : {64u, 123u}) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_controller(&ev, ch, controller, 0);
        Send(ev);
      }
    }
  }

 private:
  AlsaDevice() = default;

  bool Start(const std::string& address) {
    // The handler is global to alsa-lib and is set before opening, so that a failed open is
    // already quiet.
    snd_lib_error_set_handler(QuietAlsa);
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
      seq_ = nullptr;
      return false;
    }
    snd_seq_set_client_name(seq_, "Korvane MIDI");
    // The port is readable because events flow out of it: the receiving port subscribes to read
    // from ours.
    port_ =
        snd_seq_create_simple_port(seq_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0) return false;
    snd_seq_addr_t dest;
    if (snd_seq_parse_address(seq_, &dest, address.c_str()) < 0) return false;
    // This subscription is the only record of the destination; Send addresses the port's
    // subscribers, so dest need not be kept.
    if (snd_seq_connect_to(seq_, port_, dest.client, dest.port) < 0) return false;
    return snd_midi_event_new(16, &encoder_) >= 0;
  }

  // Under mutex_.
  void SendShort(DWORD packed) {
    // The status is the lowest byte. 0x00643C90 unpacks to 90 3C 64; masking the data to seven
    // bits keeps a stray high bit from being read as a new status.
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(packed),
                                   static_cast<std::uint8_t>((packed >> 8) & 0x7F),
                                   static_cast<std::uint8_t>((packed >> 16) & 0x7F)};
    const int length = ShortMessageLength(bytes[0]);
    if (length == 0) return;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // Clears any partial message or running status, so each packed message is encoded on its own.
    snd_midi_event_reset_encode(encoder_);
    // The encoder must consume every byte and yield a finished event; otherwise the message is
    // dropped.
    if (snd_midi_event_encode(encoder_, bytes, length, &ev) != length ||
        ev.type == SND_SEQ_EVENT_NONE)
      return;
    Send(ev);
  }

  // Adds the addressing to an event whose content is already set. It comes last because
  // snd_seq_ev_clear would wipe it. Call with mutex_ held.
  void Send(snd_seq_event_t& ev) {
    snd_seq_ev_set_source(&ev, port_);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(seq_, &ev);
  }

  std::mutex mutex_;
  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* encoder_ = nullptr;
  int port_ = -1;
};

}  // namespace

std::unique_ptr<MidiDevice> OpenAlsaDevice(const std::string& address) {
  return AlsaDevice::Open(address);
}

namespace {

// A usable port must both accept events and let others subscribe to it, so the tests compare
// against the full mask; one bit alone is not enough.
constexpr unsigned kTakesMidi = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// A sequencer handle for a look that lasts one call.
class Sequencer {
 public:
  Sequencer() {
    snd_lib_error_set_handler(QuietAlsa);
    // Opened non-blocking, since this handle serves only for queries.
    error_ = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK);
    if (error_ < 0) seq_ = nullptr;
  }
  ~Sequencer() {
    if (seq_) snd_seq_close(seq_);
  }
  // A copy would close the same handle twice.
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  snd_seq_t* get() const { return seq_; }
  // An empty string means the handle is open, so callers can pass the result on as their own.
  std::string Problem() const {
    return seq_ ? std::string()
                : std::string("the ALSA sequencer cannot be opened (") + snd_strerror(error_) + ")";
  }

 private:
  snd_seq_t* seq_ = nullptr;
  int error_ = 0;
};

}  // namespace

// Returns an empty string when the port can be used, else a message for the user. The address is
// resolved first, then the port's existence is checked, then its capabilities, as each step needs
// the one before.
std::string AlsaPortProblem(const std::string& address) {
  Sequencer seq;
  if (!seq.get()) return seq.Problem();
  snd_seq_addr_t dest;
  if (snd_seq_parse_address(seq.get(), &dest, address.c_str()) < 0)
    return "no ALSA sequencer port " + address + " (see aconnect -o)";
  snd_seq_port_info_t* info = nullptr;
  // The alloca variant takes stack space, so nothing is freed and info must not outlive this call.
  snd_seq_port_info_alloca(&info);
  if (snd_seq_get_any_port_info(seq.get(), dest.client, dest.port, info) < 0)
    return "no ALSA sequencer port " + address + " (see aconnect -o)";
  if ((snd_seq_port_info_get_capability(info) & kTakesMidi) != kTakesMidi)
    return "the ALSA sequencer port " + address + " takes no MIDI";
  return {};
}

// problem is overwritten on each call: an empty list with an empty problem means the sequencer
// opened but has no suitable port.
std::vector<MidiOutputInfo> AlsaOutputPorts(std::string& problem) {
  std::vector<MidiOutputInfo> ports;
  Sequencer seq;
  problem = seq.Problem();
  if (!seq.get()) return ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The queries return the entry after the current one, so -1 starts the walk at number 0. The
  // port number is put back to -1 for each client for the same reason.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq.get(), client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    // The handle opened for this look is itself a client and is left out.
    if (id == snd_seq_client_id(seq.get())) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq.get(), port) >= 0) {
      if ((snd_seq_port_info_get_capability(port) & kTakesMidi) != kTakesMidi) continue;
      if (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      // The identifier uses numbers, as in alsa:128:0, while the label joins the client's and
      // port's names for display.
      ports.push_back(
          {"alsa:" + std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port)),
           std::string(snd_seq_client_info_get_name(client)) + ": " +
               snd_seq_port_info_get_name(port)});
    }
  }
  return ports;
}

}  // namespace kvplatform::midi
