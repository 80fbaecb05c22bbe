// The error kinds raised inside lookkit. Code that catches failures catches `Exception`
// (every ordinary kind); the fatal kinds, `AssertionError` and std::bad_alloc, are not
// derived from it and pass through such handlers.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::foundation {

// A general failure; the base of every ordinary error kind.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message = std::string()) : std::runtime_error(message) {}
};

class IllegalArgumentException : public Exception {
 public:
  using Exception::Exception;
};

class IllegalStateException : public Exception {
 public:
  using Exception::Exception;
};

class IndexOutOfBoundsException : public Exception {
 public:
  using Exception::Exception;
};

class NoSuchElementException : public Exception {
 public:
  using Exception::Exception;
};

class NullPointerException : public Exception {
 public:
  using Exception::Exception;
};

class NumberFormatException : public IllegalArgumentException {
 public:
  using IllegalArgumentException::IllegalArgumentException;
};

// A broken invariant; fatal, so not an `Exception`.
class AssertionError : public std::logic_error {
 public:
  explicit AssertionError(const std::string& message) : std::logic_error(message) {}
};

// Text form of an error for logs: its kind and its message.
std::string DescribeError(const std::exception& error);

namespace io::file {

// The file layer's error; it carries a message and has no subtypes.
class IOException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace io::file

}  // namespace tessel::foundation
