/*
 * Gives memory, resource bytes and files one stream interface, and replaces whole files through a
 * temporary. The memory-backed streams share ReadBytes and NewPosition, whose result may lie past
 * the end but not before 0. A file or resource stream that cannot be opened throws, while the
 * kvplatform functions at the end hand back text, a flag or null. ReplacementFile needs Create,
 * then writing to its temporary path, then Commit; its destructor removes a temporary that was not
 * committed.
 */
#include "platform/core/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"

namespace {

std::int64_t Clamp(std::int64_t base, std::int64_t offset) {
  return std::max<std::int64_t>(0, base + offset);
}

// Only the lower end is bounded: with size 10, offset -4 from the end gives 6, -20 gives 0, and 5
// gives 15, past the end.
std::int64_t NewPosition(std::int64_t pos, std::int64_t size, std::int64_t offset,
                         TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return Clamp(0, offset);
    case TSeekOrigin::soCurrent: return Clamp(pos, offset);
    case TSeekOrigin::soEnd: return Clamp(size, offset);
  }
  return pos;
}

// Reads of bytes held in memory: up to `count` from `pos`, which moves past them.
std::int64_t ReadBytes(std::span<const std::uint8_t> data, std::int64_t& pos, void* buffer,
                       std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data.size());
  if (count <= 0 || pos >= size) return 0;
  const std::int64_t n = std::min(count, size - pos);
  std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
  pos += n;
  return n;
}

}  // namespace

// Measures by seeking to the end, then puts the position back, so the stream must be able to seek.
std::int64_t TStream::Size() {
  const std::int64_t pos = Position();
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

// A short read counts as failure, though the bytes that were there have already been consumed.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

// Starts at the current position, not at the beginning, and reads blocks until one comes back
// empty.
std::vector<std::uint8_t> TStream::ReadAll() {
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::int64_t n = Read(chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  return ReadBytes(data_, pos_, buffer, count);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<std::size_t>(pos_ + count);
  // Writing past the end grows the data, and a gap left by an earlier seek becomes zeros: with 4
  // bytes held and the position at 6, writing 2 resizes to 8 and bytes 4 and 5 are 0.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  pos_ = NewPosition(pos_, Size(), offset, origin);
  return pos_;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  TFileStream f(path, TFileMode::fmCreate);
  const auto n = static_cast<std::int64_t>(data_.size());
  if (f.Write(data_.data(), n) != n) {
    throw EFOpenError("Cannot write file " + path);
  }
}

std::int64_t TBytesStream::Read(void* buffer, std::int64_t count) {
  return ReadBytes(data_, pos_, buffer, count);
}

std::int64_t TBytesStream::Write(const void*, std::int64_t) {
  throw Exception("Stream write error: a resource is read-only");
}

std::int64_t TBytesStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  pos_ = NewPosition(pos_, Size(), offset, origin);
  return pos_;
}

namespace {
// Runs while the base of TResourceStream is being initialised, so a missing resource throws before
// there is a stream.
std::span<const std::uint8_t> FindOrThrow(std::string_view type, std::string_view name) {
  auto bytes = kvplatform::FindResource(type, name);
  if (!bytes) throw EResNotFound("Resource " + std::string(name) + " not found");
  return *bytes;
}
}  // namespace

TResourceStream::TResourceStream(std::string_view type, std::string_view name)
    : TBytesStream(FindOrThrow(type, name)) {}

TFileStream::TFileStream(const std::string& path, TFileMode mode) {
  const bool create = mode == TFileMode::fmCreate;
  // Opened without blocking, so that a named pipe with no writer (or, for writing, no reader)
  // cannot hold the program in open(); blocking is restored once the type is known.
  const int fd =
      ::open(path.c_str(),
             (create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw EFOpenError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + path +
                      "\". " + std::strerror(errno));
  }
  // A folder, pipe or device opens but is no file to load: refuse it here, with the open
  // error every loader already handles, rather than fail later as a malformed file.
  struct stat st {};
  if (!create && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    throw EFOpenError("Cannot open file \"" + path + "\". " +
                      (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file"));
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // On success file_ owns fd and fclose closes both; on failure fd still has to be closed here,
  // after errno is saved.
  file_ = fdopen(fd, create ? "wb" : "rb");
  if (!file_) {
    const int err = errno;
    ::close(fd);
    throw EFOpenError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + path +
                      "\". " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), file_));
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  if (fseeko(file_, offset, whence) != 0 && origin != TSeekOrigin::soEnd) {
    fseeko(file_, 0, SEEK_SET);  // a seek before the start stops at the start
  }
  return ftello(file_);
}

namespace kvplatform {

// An empty result means the file could be opened for reading at that moment. The type is checked
// first, and the open does not block, so a pipe cannot stall it.
std::string FileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// Compares device and inode, so different spellings of a path and links to one file count as the
// same. A path that cannot be examined gives false, even against itself.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

ReplacementFile::~ReplacementFile() {
  // In direct mode temporary_ is the output path itself, which must not be removed.
  if (!temporary_.empty() && !committed_ && !direct_) ::unlink(temporary_.c_str());
}

bool ReplacementFile::Create(std::string& why) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = std::strerror(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A rename would put a regular file in place of the device or pipe, so the caller writes
      // straight to it.
      direct_ = true;
      temporary_ = path_;
      return true;
    }
    mode_ = st.st_mode & 07777;
    // Follows symbolic links to the real file, as a rename onto a link would replace the link and
    // leave its target unchanged.
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      path_ = real;
      std::free(real);
    }
  }
  // Beside the output, so that the rename stays on its file system.
  std::string name = path_ + ".partXXXXXX";
  const int fd =
      ShouldFail("core.CreateReplacement") ? (errno = EACCES, -1) : ::mkstemp(name.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  mode_t mode = mode_;
  // mkstemp gives access to the owner alone, so a new output gets the mode an ordinary create
  // would give: mask 022 makes 0666 into 0644. The mask can only be read by setting it, hence the
  // second call that puts it back.
  if (mode == 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  temporary_ = std::move(name);
  return true;
}

bool ReplacementFile::Commit(std::string& why) {
  if (temporary_.empty()) {
    why = "nothing was written";
    return false;
  }
  if (direct_) return committed_ = true;
  // Cleared so that an injected failure is reported as EIO and not as some earlier error.
  errno = 0;
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  // The data is flushed before the rename, so a crash does not leave the output name on contents
  // that were never stored.
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || ShouldFail("core.CommitReplacement") ||
      ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    why = std::strerror(errno ? errno : EIO);
    return false;
  }
  committed_ = true;
  return true;
}

// An embedded resource wins over a file of the same name. Null means that neither could be opened;
// other exceptions pass through.
std::unique_ptr<TStream> OpenResourceThenFile(std::string_view type, const std::string& name) {
  if (auto bytes = FindResource(type, name)) return std::make_unique<TBytesStream>(*bytes);
  try {
    return std::make_unique<TFileStream>(name);
  } catch (const EFOpenError&) {
    return nullptr;
  }
}

// Returns an empty string on success. When a step fails after Create has made a temporary, the
// destructor removes it and the old file stays as it was.
std::string ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (ShouldFail("file.Create")) return std::strerror(EACCES);
  ReplacementFile file(path);
  std::string why;
  if (!file.Create(why)) return why;
  if (file.Direct()) return "not a regular file";
  const int fd = ::open(file.TemporaryPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted write stored nothing, so the same range is tried again; a short write moves
      // done on and the loop sends the rest.
      if (errno != EINTR) error = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (error == 0 && ShouldFail("file.Write")) error = ENOSPC;
  // Closing can report a late write error, which must not hide an earlier one.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return std::strerror(error);
  return file.Commit(why) ? std::string() : why;
}

}  // namespace kvplatform
