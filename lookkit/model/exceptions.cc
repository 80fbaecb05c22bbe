/*
 * Gets an unzip failure's message out of its cause by throwing the cause again and catching it,
 * since an exception_ptr gives no direct access to the object it holds.
 */
#include "lookkit/model/exceptions.h"

namespace lookhub::exception {
namespace {

Message causeText(const std::exception_ptr& cause) {
  if (!cause)
    return std::nullopt;
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& error) {
    return tessel::foundation::ErrorText(error);
  } catch (...) {
    return std::string("unknown");
  }
}

}  // namespace

UnzipException::UnzipException(std::exception_ptr cause) : Exception(causeText(cause), cause) {}

}  // namespace lookhub::exception
