// Byte streams in the framework's style: a file opened for reading, a program resource, memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position. Positions are clamped to 0 at the low end.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t p) { Seek(p, TSeekOrigin::soBeginning); }
  virtual std::int64_t Size();

  // Reads exactly `count` bytes or raises EReadError.
  void ReadBuffer(void* buffer, std::int64_t count);
  // Everything from the current position to the end.
  std::vector<std::uint8_t> ReadAll();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  void SaveToFile(const std::string& path) const;  // raises EFOpenError

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

// A read-only view of bytes that live elsewhere (resources).
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(std::span<const std::uint8_t> bytes) : data_(bytes) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;  // raises Exception
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::span<const std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

// A program resource; construction raises EResNotFound when it is absent.
class TResourceStream : public TBytesStream {
 public:
  TResourceStream(std::string_view type, std::string_view name);
};

enum class TFileMode { fmOpenRead, fmCreate };

// A file; construction raises EFOpenError when it cannot be opened.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, TFileMode mode = TFileMode::fmOpenRead);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

 private:
  std::FILE* file_ = nullptr;
};

namespace kvplatform {
// Why `path` cannot be opened for reading as a file, in the system's words ("No such file or
// directory", "Is a directory", "Permission denied", "not a regular file"); empty when it can.
// Never blocks (a named pipe is not waited on).
std::string FileProblem(const std::string& path);
// True when `a` and `b` name the same file (the same device and inode, whatever the names);
// false when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// An output file written under a temporary name beside `path` and put in its place by Commit,
// so that a write that fails or never finishes leaves whatever was at `path` as it was. A link
// is followed (the file it names is replaced, the link stays); a replaced file keeps its
// permissions, a new one gets 0666 less the umask; Commit puts the data on disk before the
// rename. The temporary file is removed unless committed. A path that names something other
// than a regular file (a device, a pipe) is written directly. One owner, one thread.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string path) : path_(std::move(path)) {}
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file; false with the system's reason.
  bool Create(std::string& why);
  const std::string& Path() const { return path_; }
  const std::string& TemporaryPath() const { return temporary_; }
  // True when `path` is a device or a pipe, written directly.
  bool Direct() const { return direct_; }
  // Moves the written file to `path`; false with the system's reason (the temporary file is
  // then removed).
  bool Commit(std::string& why);

 private:
  std::string path_, temporary_;
  mode_t mode_ = 0;  // the replaced file's permissions; 0 for a new file
  bool direct_ = false;
  bool committed_ = false;
};

// The loaders' rule: a program resource of `type` named `name` first, else the file `name`.
// Returns nothing when neither can be opened (the caller raises its own message).
std::unique_ptr<TStream> OpenResourceThenFile(std::string_view type, const std::string& name);
// Writes `bytes` through a ReplacementFile, so a failure (a full disk, a folder not writable)
// leaves a previous file of that name as it was. Only a regular file (or a new one) is written:
// a device or a pipe is refused. Returns the system's reason on failure, empty on success. Asks
// ShouldFail("file.Create") and ShouldFail("file.Write").
std::string ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);
}  // namespace kvplatform
