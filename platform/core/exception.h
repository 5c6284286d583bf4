// The framework's base error: a message text and a help context. Every error the library and
// the platform raise derives from it.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  int HelpContext() const noexcept { return 0; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A program resource that does not exist (raised by TResourceStream).
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened or read (raised by TFileStream).
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A read past the end of a stream (raised by TStream::ReadBuffer).
class EReadError : public Exception {
 public:
  using Exception::Exception;
};
