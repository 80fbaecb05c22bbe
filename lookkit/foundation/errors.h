// The error kinds raised inside lookkit. Code that catches failures catches `Exception`
// (every ordinary kind); the fatal kinds, `AssertionError` and std::bad_alloc, are not
// derived from it and pass through such handlers.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessel::foundation {

// A general failure; the base of every ordinary error kind. It carries a message, which may
// be absent (what() is then empty), and optionally the failure that caused it.
class Exception : public std::runtime_error {
 public:
  Exception() : Exception(std::nullopt, nullptr) {}
  explicit Exception(const std::string& message)
      : Exception(std::optional<std::string>(message), nullptr) {}
  explicit Exception(const char* message) : Exception(std::string(message)) {}
  Exception(std::optional<std::string> message, std::exception_ptr cause)
      : std::runtime_error(message.value_or(std::string())),
        message_(std::move(message)),
        cause_(std::move(cause)) {}

  const std::optional<std::string>& getMessage() const { return message_; }
  const std::exception_ptr& getCause() const { return cause_; }

 private:
  std::optional<std::string> message_;
  std::exception_ptr cause_;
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

// The qualified name of the error's own type ("lookhub::exception::NetException").
std::string ErrorTypeName(const std::exception& error);
// The error's text form: its type name, then ": " and its message when it has one (an
// `Exception` whose message is absent gives the type name alone).
std::string ErrorText(const std::exception& error);
// The message of an `Exception` (may be absent); what() of any other error.
std::optional<std::string> ErrorMessage(const std::exception& error);
// The same for a held error; absent for none and for an error that is no std::exception.
std::optional<std::string> ErrorMessage(const std::exception_ptr& error);

namespace io::file {

// The file layer's error; it carries a message and has no subtypes.
class IOException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace io::file

}  // namespace tessel::foundation
