/*
 * Judges whether a wave format can be played and turns its raw frames into stereo samples.
 * CheckFormat sorts the format through KindOf, refuses what the mixer cannot read, and fills a
 * SourceLayout with the encoding, the frame size and, above two channels, the fold weights from
 * Downmix. DecodeStereo and SampleAt then read data by that layout alone, both through Decode.
 * They check no bounds, so the caller must pass a layout that CheckFormat accepted and frames that
 * lie inside the data. Nothing here keeps state between calls.
 */
#include "korvane/dx/sound/source_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvdsound::mix {
namespace {

constexpr float kHalf = 0.70710678f;  // −3 dB

// What the samples are, from the tag and (for the extensible format) the sub-format.
struct Kind {
  // KindOf leaves exactly one of pcm, floating and unsupported set.
  bool pcm = false;
  bool floating = false;
  // Stays 0 for a format without the extension, which sends Downmix to DefaultMask.
  DWORD mask = 0;
  std::string unsupported;
};

Kind KindOf(const WAVEFORMATEX& f) {
  Kind k;
  WORD tag = f.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // Must come before the cast below: the mask and the sub-format lie past the end of a plain
    // WAVEFORMATEX.
    if (f.cbSize < kExtensibleExtraBytes) {
      k.unsupported = "an extensible format without its extension is not supported";
      return k;
    }
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    k.mask = x.dwChannelMask;
    if (x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
      tag = WAVE_FORMAT_PCM;
    } else if (x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
      // The other sub-formats carry their format tag in the first member.
      tag = static_cast<WORD>(x.SubFormat.Data1);
    }
  }
  switch (tag) {
    case WAVE_FORMAT_PCM: k.pcm = true; break;
    case WAVE_FORMAT_IEEE_FLOAT: k.floating = true; break;
    case WAVE_FORMAT_MULAW: k.unsupported = "µ-law sound is not supported"; break;
    case WAVE_FORMAT_ALAW: k.unsupported = "A-law sound is not supported"; break;
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM: k.unsupported = "ADPCM sound is not supported"; break;
    default:
      k.unsupported = "compressed sound (format " + std::to_string(tag) + ") is not supported";
  }
  return k;
}

// Rounds up to whole bytes, so 12 bits take (12 + 7) / 8 = 2 and 20 bits take 3.
int BytesPerSample(const WAVEFORMATEX& f) { return (f.wBitsPerSample + 7) / 8; }

// The speakers of channels that the format names none for, as the common layouts place them.
DWORD DefaultMask(int channels) {
  constexpr DWORD kFL = SPEAKER_FRONT_LEFT, kFR = SPEAKER_FRONT_RIGHT, kFC = SPEAKER_FRONT_CENTER,
                  kLFE = SPEAKER_LOW_FREQUENCY, kBL = SPEAKER_BACK_LEFT, kBR = SPEAKER_BACK_RIGHT,
                  kSL = SPEAKER_SIDE_LEFT, kSR = SPEAKER_SIDE_RIGHT;
  switch (channels) {
    case 3: return kFL | kFR | kFC;
    case 4: return kFL | kFR | kBL | kBR;
    case 5: return kFL | kFR | kFC | kBL | kBR;
    case 6: return kFL | kFR | kFC | kLFE | kBL | kBR;
    case 7: return kFL | kFR | kFC | kLFE | 0x100 | kSL | kSR;  // with the back centre
    case 8: return kFL | kFR | kFC | kLFE | kBL | kBR | kSL | kSR;
    // More than eight channels get no positions, and Downmix then puts each of them on both sides
    // equally.
    default: return 0;
  }
}

// Left and right weight of one speaker position: front sides full on their side, the centre and
// the rear and side speakers at −3 dB, the low-frequency channel left out (as stereo players
// fold it). Positions on neither side go to both.
StereoWeight WeightOf(DWORD speaker) {
  switch (speaker) {
    case SPEAKER_FRONT_LEFT: return {1, 0};
    case SPEAKER_FRONT_RIGHT: return {0, 1};
    case SPEAKER_LOW_FREQUENCY: return {0, 0};
    case SPEAKER_BACK_LEFT:
    case SPEAKER_SIDE_LEFT:
    case 0x40:
    case 0x1000:
    case 0x8000: return {kHalf, 0};
    case SPEAKER_BACK_RIGHT:
    case SPEAKER_SIDE_RIGHT:
    case 0x80:
    case 0x4000:
    case 0x20000: return {0, kHalf};
    default: return {kHalf, kHalf};
  }
}

// Weights per channel, scaled so that no side can sum above full scale.
std::vector<StereoWeight> Downmix(int channels, DWORD mask) {
  if (mask == 0) mask = DefaultMask(channels);
  std::vector<StereoWeight> w;
  for (int c = 0; c < channels; ++c) {
    DWORD speaker = 0;
    if (mask) {
      // Channels take the mask's bits from the lowest up: 0x33 gives 0x1 first and leaves 0x32, so
      // the second channel gets 0x2.
      speaker = mask & (~mask + 1);  // lowest remaining position
      mask &= mask - 1;
    }
    // A mask with fewer bits than channels runs out; the channels after that go to both sides.
    w.push_back(speaker ? WeightOf(speaker) : StereoWeight{kHalf, kHalf});
  }
  float left = 0, right = 0;
  for (const StereoWeight& x : w) {
    left += x.left;
    right += x.right;
  }
  // Both sides share one scale so that the balance holds. Six channels by default sum to 1 + 0.707
  // + 0.707 = 2.414 a side, giving 0.414. The 1.0f keeps small sums from being raised and a sum of
  // 0 from being divided by.
  const float scale = 1.0f / std::max({left, right, 1.0f});
  for (StereoWeight& x : w) {
    x.left *= scale;
    x.right *= scale;
  }
  return w;
}

// Integers are divided by half their range, so −32768 gives −1 and 32767 falls just short of 1.
// Finite floats pass unclamped. The memcpy calls allow samples at any alignment.
inline double Decode(const std::uint8_t* p, SampleEncoding e) {
  switch (e) {
    case SampleEncoding::U8: return (static_cast<int>(p[0]) - 128) / 128.0;
    case SampleEncoding::S16: {
      std::int16_t s;
      std::memcpy(&s, p, 2);
      return s / 32768.0;
    }
    case SampleEncoding::S24: {
      // The three bytes go to the top of the word so that their sign bit becomes the word's: FF FF
      // FF makes −256, and −256 / 2^31 is −1 / 2^23, one 24-bit step below zero.
      const std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24);
      return s / 2147483648.0;
    }
    case SampleEncoding::S32: {
      std::int32_t s;
      std::memcpy(&s, p, 4);
      return s / 2147483648.0;
    }
    case SampleEncoding::F32: {
      float s;
      std::memcpy(&s, p, 4);
      return std::isfinite(s) ? s : 0.0;  // a NaN would poison the whole mix
    }
    case SampleEncoding::F64: {
      double s;
      std::memcpy(&s, p, 8);
      return std::isfinite(s) ? s : 0.0;
    }
  }
  return 0.0;
}

// Must match the number of bytes Decode reads for each encoding, since DecodeStereo and SampleAt
// step from channel to channel by it.
int SampleBytes(SampleEncoding e) {
  switch (e) {
    case SampleEncoding::U8: return 1;
    case SampleEncoding::S16: return 2;
    case SampleEncoding::S24: return 3;
    case SampleEncoding::S32:
    case SampleEncoding::F32: return 4;
    case SampleEncoding::F64: return 8;
  }
  return 1;
}

}  // namespace

FormatCheck CheckFormat(const WAVEFORMATEX& f) {
  FormatCheck c;
  const Kind k = KindOf(f);
  if (!k.unsupported.empty()) {
    c.unsupported = k.unsupported;
    return c;
  }
  const int bytes = BytesPerSample(f);
  if (f.nChannels == 0) {
    c.unsupported = "a sound without channels cannot be played";
  } else if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) {
    c.unsupported = "a rate of " + std::to_string(f.nSamplesPerSec) + " Hz is not supported";
  } else if (k.pcm && (f.wBitsPerSample == 0 || bytes > 4)) {
    c.unsupported = std::to_string(f.wBitsPerSample) + "-bit PCM is not supported";
  } else if (k.floating && f.wBitsPerSample != 32 && f.wBitsPerSample != 64) {
    c.unsupported = std::to_string(f.wBitsPerSample) + "-bit float is not supported";
  }
  if (!c.unsupported.empty()) return c;
  // Indexed by bytes per sample. The checks above leave PCM with 1 to 4, so entry 0 only fills the
  // place. 12-bit PCM lands on S16 and is read as a full 16-bit sample.
  static constexpr SampleEncoding kPcm[5] = {SampleEncoding::U8, SampleEncoding::U8,
                                             SampleEncoding::S16, SampleEncoding::S24,
                                             SampleEncoding::S32};
  c.layout.encoding =
      k.floating ? (bytes == 4 ? SampleEncoding::F32 : SampleEncoding::F64) : kPcm[bytes];
  c.layout.channels = f.nChannels;
  // The format's own nBlockAlign is not read: three channels of 24 bits take 9 bytes whatever it
  // says.
  c.layout.blockAlign = f.nChannels * bytes;
  // Mono and stereo leave downmix empty and ignore any speaker mask.
  if (f.nChannels > 2) c.layout.downmix = Downmix(f.nChannels, k.mask);
  return c;
}

WAVEFORMATEX Consistent(const WAVEFORMATEX& f) {
  WAVEFORMATEX c = f;
  const DWORD align = static_cast<DWORD>(f.nChannels) * static_cast<DWORD>(BytesPerSample(f));
  // A product too big for the 16-bit field, such as 40000 channels of 2 bytes, leaves the given
  // alignment in place.
  if (align <= 0xFFFF) c.nBlockAlign = static_cast<WORD>(align);
  // Multiplied in 64 bits and capped, since 65535 bytes at 100000 Hz is over 6.5 billion and would
  // wrap in a DWORD.
  c.nAvgBytesPerSec = static_cast<DWORD>(
      std::min<std::uint64_t>(std::uint64_t{f.nSamplesPerSec} * c.nBlockAlign, 0xFFFFFFFFu));
  return c;
}

std::string DescribeFormat(const WAVEFORMATEX& f) {
  const Kind k = KindOf(f);
  std::string what;
  if (k.pcm) {
    what = std::to_string(f.wBitsPerSample) + "-bit PCM";
  } else if (k.floating) {
    what = std::to_string(f.wBitsPerSample) + "-bit float";
  } else {
    // This is the outer tag, so an extensible format with an unplayable sub-format shows as 65534,
    // while the message from KindOf goes by the sub-format.
    what = "format " + std::to_string(f.wFormatTag);
  }
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) what += " (extensible)";
  return what + ", " + std::to_string(f.nChannels) +
         (f.nChannels == 1 ? " channel, " : " channels, ") + std::to_string(f.nSamplesPerSec) +
         " Hz";
}

// out must hold 2 × count floats. Above two channels, downmix must have an entry for each channel,
// as CheckFormat provides.
void DecodeStereo(const std::uint8_t* data, const SourceLayout& l, std::uint32_t first,
                  std::uint32_t count, float* out) {
  const int step = SampleBytes(l.encoding);
  // Widened before multiplying: frame 600 million at 8 bytes a frame lies past what 32 bits can
  // hold.
  const std::uint8_t* p = data + std::size_t{first} * static_cast<std::size_t>(l.blockAlign);
  for (std::uint32_t i = 0; i < count; ++i, p += l.blockAlign) {
    if (l.channels <= 2) {
      out[2 * i] = static_cast<float>(Decode(p, l.encoding));
      out[2 * i + 1] =
          l.channels == 2 ? static_cast<float>(Decode(p + step, l.encoding)) : out[2 * i];
      continue;
    }
    float left = 0, right = 0;
    for (int c = 0; c < l.channels; ++c) {
      const float s = static_cast<float>(Decode(p + c * step, l.encoding));
      left += s * l.downmix[static_cast<std::size_t>(c)].left;
      right += s * l.downmix[static_cast<std::size_t>(c)].right;
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
}

// channel must be 0 or 1, as it indexes a pair. Folding needs every channel, so that case decodes
// one whole frame; the others read just the sample asked for and keep Decode's double precision.
double SampleAt(const std::uint8_t* data, const SourceLayout& l, std::uint32_t frame, int channel) {
  if (l.channels > 2) {
    float lr[2];
    DecodeStereo(data, l, frame, 1, lr);
    return lr[channel];
  }
  const std::uint8_t* p = data + std::size_t{frame} * static_cast<std::size_t>(l.blockAlign);
  return Decode(p + (l.channels == 2 ? channel * SampleBytes(l.encoding) : 0), l.encoding);
}

}  // namespace kvdsound::mix
