// Like the null output, and every block goes to a 16-bit stereo WAVE file. The header's sizes
// are rewritten after each block, so the file is complete whenever the program stops.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace kvplatform::audio {
namespace {

void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

class WavFile {
 public:
  explicit WavFile(std::FILE* f) : file_(f) { WriteHeader(); }
  ~WavFile() { std::fclose(file_); }
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  void Append(const float* samples, int frames) {
    pcm_.resize(static_cast<std::size_t>(frames) * kAudioChannels);
    for (std::size_t i = 0; i < pcm_.size(); ++i) {
      pcm_[i] = static_cast<std::int16_t>(std::lrint(samples[i] * 32767.0f));
    }
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(pcm_.data(), sizeof(std::int16_t), pcm_.size(), file_);
    dataBytes_ += static_cast<std::uint32_t>(pcm_.size() * sizeof(std::int16_t));
    WriteHeader();
    std::fflush(file_);
  }

 private:
  void WriteHeader() {
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes_);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, kAudioChannels);
    Put32(h + 24, kAudioRate);
    Put32(h + 28, kAudioRate * kAudioChannels * 2);
    Put16(h + 32, kAudioChannels * 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
  }

  std::FILE* file_;
  std::uint32_t dataBytes_ = 0;
  std::vector<std::int16_t> pcm_;
};

class WavBackend : public Backend {
 public:
  WavBackend(Mixer& mixer, std::FILE* f)
      : file_(f), renderer_(mixer, [this](const float* s, int n) { file_.Append(s, n); }) {}
  AudioBackendKind Kind() const override { return AudioBackendKind::Wav; }

 private:
  WavFile file_;
  PacedRenderer renderer_;  // declared last: stops before the file closes
};

}  // namespace

std::unique_ptr<Backend> OpenWav(Mixer& mixer, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return nullptr;
  return std::make_unique<WavBackend>(mixer, f);
}

}  // namespace kvplatform::audio
