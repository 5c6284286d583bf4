// Like the null output, and every block goes to a 16-bit stereo WAVE file. The file is written
// under a temporary name beside the path and takes its place when the output closes, so a run
// that fails leaves what was at the path. The header's sizes are rewritten after each block, so
// the file is complete whenever the output closes. The header reserves room for a "ds64" chunk
// (as a "JUNK" chunk every reader skips): when the data outgrow the 32-bit size fields, the file
// becomes RF64 in place and goes on. Every write is checked; the first failure is reported, the
// file is given up (the path keeps what it had), and time goes on passing.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/core/failure.h"
#include "platform/core/streams.h"

namespace kvplatform::audio {
namespace {

void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr std::uint32_t kFrameBytes = kAudioChannels * 2;

class WavFile {
 public:
  WavFile(std::FILE* f, std::unique_ptr<ReplacementFile> target, const WavOptions& options)
      : file_(f), target_(std::move(target)), path_(target_->Path()), options_(options) {
    if (WriteHeader() && std::fflush(file_) != 0) Fail();
  }
  // The file takes the path's place unless a write failed or the program gave it up.
  ~WavFile() {
    const bool closed = std::fclose(file_) == 0;
    if (failed_ || abandoned_.load()) return;
    std::string why;
    if (!closed) {
      Fail();
    } else if (!target_->Commit(why)) {
      failed_ = true;
      options_.report("cannot write " + path_ + ": " + why);
    }
  }
  void Abandon() { abandoned_.store(true); }
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  void Append(const float* samples, int frames) {
    if (failed_) return;
    pcm_.resize(static_cast<std::size_t>(frames) * kAudioChannels);
    // The mixer's samples are k / 32768: one scale both ways keeps them exact.
    for (std::size_t i = 0; i < pcm_.size(); ++i) {
      const long s = std::lrint(samples[i] * 32768.0f);
      pcm_[i] = static_cast<std::int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    }
    if (fseeko(file_, static_cast<off_t>(kHeaderBytes + dataBytes_), SEEK_SET) != 0) {
      return Fail();
    }
    if (ShouldFail("audio.WriteWav") ||
        std::fwrite(pcm_.data(), sizeof(std::int16_t), pcm_.size(), file_) != pcm_.size()) {
      return Fail();
    }
    dataBytes_ += pcm_.size() * sizeof(std::int16_t);
    if (!WriteHeader() || std::fflush(file_) != 0) Fail();
  }

 private:
  // RIFF, WAVE, a 28-byte "JUNK" (later "ds64"), the format, the data header.
  static constexpr std::uint64_t kHeaderBytes = 12 + 36 + 24 + 8;

  bool WriteHeader() {
    unsigned char h[kHeaderBytes] = {};
    const std::uint64_t riffSize = kHeaderBytes - 8 + dataBytes_;
    const bool rf64 = riffSize > options_.riffLimit;
    std::memcpy(h, rf64 ? "RF64" : "RIFF", 4);
    Put32(h + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, rf64 ? "ds64" : "JUNK", 4);
    Put32(h + 16, 28);
    if (rf64) {
      Put64(h + 20, riffSize);
      Put64(h + 28, dataBytes_);
      Put64(h + 36, dataBytes_ / kFrameBytes);  // sample frames; the table after it is empty
    }
    std::memcpy(h + 48, "fmt ", 4);
    Put32(h + 52, 16);
    Put16(h + 56, 1);
    Put16(h + 58, kAudioChannels);
    Put32(h + 60, kAudioRate);
    Put32(h + 64, kAudioRate * kFrameBytes);
    Put16(h + 68, kFrameBytes);
    Put16(h + 70, 16);
    std::memcpy(h + 72, "data", 4);
    Put32(h + 76, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
      Fail();
      return false;
    }
    return true;
  }

  void Fail() {
    if (failed_) return;
    failed_ = true;
    const int error = errno;
    options_.report("cannot write " + path_ + ": " +
                    (error ? std::strerror(error) : "write failed"));
  }

  std::FILE* file_;
  std::unique_ptr<ReplacementFile> target_;
  std::string path_;
  WavOptions options_;
  std::uint64_t dataBytes_ = 0;
  bool failed_ = false;
  std::atomic<bool> abandoned_{false};
  std::vector<std::int16_t> pcm_;
};

class WavBackend : public Backend {
 public:
  WavBackend(Mixer& mixer, std::FILE* f, std::unique_ptr<ReplacementFile> target,
             const WavOptions& options)
      : file_(f, std::move(target), options),
        renderer_(mixer, [this](const float* s, int n) { file_.Append(s, n); }) {}
  AudioBackendKind Kind() const override { return AudioBackendKind::Wav; }
  void Abandon() override { file_.Abandon(); }

 private:
  WavFile file_;
  PacedRenderer renderer_;  // declared last: stops before the file closes
};

}  // namespace

std::unique_ptr<Backend> OpenWav(Mixer& mixer, const std::string& path, const WavOptions& options,
                                 std::string& why) {
  if (path.empty()) {
    why = "names no file";
    return nullptr;
  }
  auto target = std::make_unique<ReplacementFile>(path);
  std::string reason;
  errno = 0;
  std::FILE* f = ShouldFail("audio.OpenWav") || !target->Create(reason)
                     ? nullptr
                     : std::fopen(target->TemporaryPath().c_str(), "w+b");
  if (!f) {
    if (reason.empty()) reason = errno ? std::strerror(errno) : "refused";
    why = "cannot open \"" + path + "\" for writing: " + reason;
    return nullptr;
  }
  return std::make_unique<WavBackend>(mixer, f, std::move(target), options);
}

}  // namespace kvplatform::audio
