/*
 * Turns a failure into a record of error code, message and request details. Constructors given
 * only an exception, with or without request details, derive code and message from its type, while
 * those given a code take the message from the code table. The exception itself is kept beside
 * them, and the text form adds its message at the end.
 */
#include "lookkit/model/exception_result.h"

#include <new>

#include "lookkit/foundation/errors.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/util/request_util.h"
#include "lookkit/runtime/error_constants.h"

namespace lookhub::model {
namespace {

using tessel::foundation::ErrorMessage;
using tessel::foundation::ErrorText;

// The message is optional because a platform failure may carry none, and that absence is passed
// on.
struct CodeAndMessage {
  int32_t code;
  ExceptionResult::Text message;
};

// The code and message an exception stands for. The platform's failure kinds carry their
// own message, absent or not; any other failure is an SDK error (or, with exactly the
// no-network text, a network one) whose message falls back to its text form.
CodeAndMessage fromException(const std::exception_ptr& exception) {
  // Rethrowing a null exception pointer is undefined behaviour, so this case has to be answered
  // before the try block.
  if (!exception) {
    return {ErrorConstants::CODE_UNKNOW,
            ErrorConstants::APIErrorHandle(ErrorConstants::CODE_UNKNOW)};
  }
  try {
    // Rethrowing is how the type behind an exception_ptr is found. Handlers are tried from top to
    // bottom, so the specific kinds must stay above std::exception.
    std::rethrow_exception(exception);
  } catch (const tessel::foundation::io::file::IOException& e) {
    return {ErrorConstants::CODE_IO_FAIL, e.getMessage()};
  } catch (const exception::JsonException& e) {
    return {ErrorConstants::CODE_JSON_CONVERT_ERROR, e.getMessage()};
  } catch (const exception::MD5Exception& e) {
    return {ErrorConstants::CODE_MD5_ERROR, e.getMessage()};
  } catch (const exception::NetException& e) {
    // Network and status failures bring their own code; the other platform kinds map to a fixed
    // one.
    return {e.get_status_code(), e.getMessage()};
  } catch (const exception::StatusCodeException& e) {
    return {e.get_statusCode(), e.getMessage()};
  } catch (const exception::UnzipException& e) {
    return {ErrorConstants::CODE_UNZIP_FAIL, e.getMessage()};
  } catch (const exception::UrlNotExistException& e) {
    return {ErrorConstants::CODE_URL_NOT_EXIST, e.getMessage()};
  } catch (const std::bad_alloc&) {
    // Leaves this function and the constructor that called it, so no record is created.
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& e) {
    const ExceptionResult::Text message = ErrorMessage(e);
    // The whole text must match: a longer message that merely contains it is reported as an SDK
    // error.
    const int32_t code = message == ErrorConstants::EXCEPTION_NO_NETWORK
                             ? ErrorConstants::CODE_NO_NETWORK
                             : ErrorConstants::CODE_SDK_ERROR;
    // An absent or empty message is replaced by the text form here, unlike in the platform kinds
    // above.
    return {code, message && !message->empty() ? message : ErrorText(e)};
  } catch (...) {
    return {ErrorConstants::CODE_SDK_ERROR, std::string("unknown exception")};
  }
}

}  // namespace

ExceptionResult::ExceptionResult(std::exception_ptr exception)
    : ExceptionResult(std::move(exception), std::nullopt, std::nullopt, std::nullopt) {}

ExceptionResult::ExceptionResult(std::exception_ptr exception,
                                 Text requestUrl,
                                 Text selectedHost,
                                 Text remoteIp)
    : exception_(std::move(exception)),
      requestUrl_(std::move(requestUrl)),
      selectedHost_(std::move(selectedHost)),
      remoteIp_(std::move(remoteIp)) {
  // Reads the member, since the parameter has already been moved from.
  CodeAndMessage derived = fromException(exception_);
  errorCode_ = derived.code;
  msg_ = std::move(derived.message);
}

ExceptionResult::ExceptionResult(int32_t code)
    : errorCode_(code), msg_(ErrorConstants::APIErrorHandle(code)) {}

// The given code decides both code and message. The exception is stored without being examined, so
// its own type or message does not alter them.
ExceptionResult::ExceptionResult(int32_t code, std::exception_ptr exception)
    : errorCode_(code),
      msg_(ErrorConstants::APIErrorHandle(code)),
      exception_(std::move(exception)) {}

// Replaces all three values together, so passing an absent one clears what was stored before.
void ExceptionResult::setTrackParams(Text requestUrl, Text selectedHost, Text remoteIp) {
  requestUrl_ = std::move(requestUrl);
  selectedHost_ = std::move(selectedHost);
  remoteIp_ = std::move(remoteIp);
}

// The request address is shown with its access key masked; the record keeps it whole.
std::string ExceptionResult::toString() const {
  auto text = [](const Text& value) { return value.value_or("null"); };
  // Used for the host as well as the request address, so both go through the masking.
  auto address = [](const Text& value) {
    return value ? util::NetworkUtils::maskForLog(*value) : std::string("null");
  };
  std::string out = "ExceptionResult{errorCode=" + std::to_string(errorCode_) + ", msg='" +
                    text(msg_) + "', requestUrl='" + address(requestUrl_) + "', selectedHost='" +
                    address(selectedHost_) + "', remoteIp='" + text(remoteIp_) + "'";
  // Left out entirely when there is no exception. One without a message is shown as null.
  if (exception_)
    out += ", exception=" + text(ErrorMessage(exception_));
  return out + "}";
}

}  // namespace lookhub::model
