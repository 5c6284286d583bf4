// A file of the model library's kept in memory: the bytes an import reads (held by the stream)
// or those an export writes (into the caller's vector). Reads stay inside the bytes.
//
// Threads: one stream is used by one thread at a time.
#pragma once

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kvxconv {

class MemoryStream : public Assimp::IOStream {
 public:
  // A stream that reads `bytes` and refuses writes.
  static std::unique_ptr<MemoryStream> Reading(std::vector<std::uint8_t> bytes) {
    auto stream = std::unique_ptr<MemoryStream>(new MemoryStream(nullptr));
    stream->held_ = std::move(bytes);
    return stream;
  }
  // A stream that writes into `target` (emptied first) and reads it back.
  static std::unique_ptr<MemoryStream> Writing(std::vector<std::uint8_t>& target) {
    target.clear();
    return std::unique_ptr<MemoryStream>(new MemoryStream(&target));
  }

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0) return 0;
    const size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    const size_t n = std::min(count, left / size);
    std::memcpy(buffer, bytes_.data() + pos_, n * size);
    pos_ += n * size;
    return n;
  }
  size_t Write(const void* buffer, size_t size, size_t count) override {
    if (!writable_) return 0;
    const size_t n = size * count;
    if (bytes_.size() < pos_ + n) bytes_.resize(pos_ + n);
    std::memcpy(bytes_.data() + pos_, buffer, n);
    pos_ += n;
    return count;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? pos_ : bytes_.size();
    // A writer may leave room to fill later; a reader stays inside the bytes.
    if (!writable_ && offset > bytes_.size() - base) return aiReturn_FAILURE;
    pos_ = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

 private:
  // Writes into `*target`, or reads what it holds itself when there is none.
  explicit MemoryStream(std::vector<std::uint8_t>* target)
      : bytes_(target ? *target : held_), writable_(target != nullptr) {}

  std::vector<std::uint8_t> held_;
  std::vector<std::uint8_t>& bytes_;
  bool writable_;
  size_t pos_ = 0;
};

}  // namespace kvxconv
