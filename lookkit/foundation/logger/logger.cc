/*
 * Describes exceptions as text and sends log lines to one sink shared by the whole process. A
 * logging call copies the sink's shared pointer out of the singleton, prefixes the tag and calls
 * the sink through that copy, so a sink replaced meanwhile stays alive until the call returns. The
 * built-in sink prints to standard output and uses the description helpers for the exception's own
 * line.
 */
#include "lookkit/foundation/logger/logger.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "lookkit/foundation/errors.h"

namespace tessel::foundation {

std::string DescribeError(const std::exception& error) {
  return ErrorTypeName(error) + ": " + error.what();
}

std::string ErrorTypeName(const std::exception& error) {
  // std::exception is polymorphic, so typeid gives the thrown object's real type, not the
  // reference's.
  const char* mangled = typeid(error).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // The demangled name is a malloc'd buffer, or null on failure, when the raw name is used. It is
  // copied before the free; freeing null does nothing.
  std::string kind = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return kind;
}

std::optional<std::string> ErrorMessage(const std::exception& error) {
  // The library's own exceptions can lack a message, which what() cannot express; for other types
  // what() is taken.
  if (const auto* own = dynamic_cast<const Exception*>(&error))
    return own->getMessage();
  return std::string(error.what());
}

std::optional<std::string> ErrorMessage(const std::exception_ptr& error) {
  if (!error)
    return std::nullopt;
  // An exception_ptr can be inspected just by throwing it again. A thrown value not derived from
  // std::exception gives nullopt, the same as an empty pointer.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ErrorMessage(e);
  } catch (...) {
    return std::nullopt;
  }
}

std::string ErrorText(const std::exception& error) {
  const std::optional<std::string> message = ErrorMessage(error);
  // Without a message the type name stands alone, with no trailing ": ".
  return message ? ErrorTypeName(error) + ": " + *message : ErrorTypeName(error);
}

namespace logger {

namespace {
const char kTagPrefix[] = "LHVN.";

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}
}  // namespace

std::string getTagWithSDK(const std::string& tag) {
  return std::string(kTagPrefix) + "-" + tag;
}

void PlatformLogger::logDebug(const std::string& tag, const std::string& message) {
  if (enabled_.load())
    PrintLine(tag + " : " + message);
}

void PlatformLogger::logError(const std::string& tag,
                              const std::string& message,
                              const std::exception& exception) {
  PrintLine(tag + " : " + message);
  PrintLine(DescribeError(exception));
}

void PlatformLogger::logError(const std::string& tag, const std::string& message) {
  PrintLine(tag + " : " + message);
}

Logger::Logger() : sink_(std::make_shared<PlatformLogger>()) {}

Logger& Logger::instance() {
  // Lives until the process ends, so threads may log during exit.
  static Logger* logger = new Logger();
  return *logger;
}

void Logger::d(const std::string& tag, const std::string& message) {
  std::shared_ptr<ILogger> sink = instance().sink_.get();
  if (sink && sink->get_enabled())
    sink->logDebug(getTagWithSDK(tag), message);
}

void Logger::e(const std::string& tag,
               const std::string& message,
               const std::exception* exception) {
  std::shared_ptr<ILogger> sink = instance().sink_.get();
  // A null sink turns off error lines as well as debug lines.
  if (!sink)
    return;
  if (exception)
    sink->logError(getTagWithSDK(tag), message, *exception);
  else
    sink->logError(getTagWithSDK(tag), message);
}

void Logger::setLogger(std::shared_ptr<ILogger> sink) {
  instance().sink_.set(std::move(sink));
}

std::shared_ptr<ILogger> Logger::getLogger() {
  return instance().sink_.get();
}

}  // namespace logger
}  // namespace tessel::foundation
