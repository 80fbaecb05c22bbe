// Failures as callers receive them: the failure kinds, the failure record's code and
// message for each kind and the code table's messages.
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/foundation/errors.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/runtime/error_constants.h"

namespace lookhub {
namespace {

using model::ExceptionResult;
using Text = std::optional<std::string>;

// E is the exception's own type, deduced from the argument, so the pointer keeps it; a parameter
// of a base type would cut the object down and lose the type that decides the code.
template <typename E>
std::exception_ptr Raise(E error) {
  return std::make_exception_ptr(std::move(error));
}

// The exception's type picks the code, but a net or status exception brings its own. A plain
// Exception gets 10011 only when its message is exactly "network unavailable"; another letter case
// or an added mark gives 10005, as do the kinds without a code of their own. For a plain Exception
// an empty or absent message is replaced by the type name, with a colon if it was empty, while
// UnzipException keeps an absent message absent.
TEST(ExceptionResult, CodeAndMessageFollowTheExceptionsType) {
  using namespace lookhub::exception;
  using tessel::foundation::Exception;
  struct Case {
    const char* name;
    std::exception_ptr exception;
    int32_t code;
    Text msg;
  } cases[] = {
      {"absent", nullptr, 1, "unknown error"},
      {"io", Raise(tessel::foundation::io::file::IOException("disk")), 10012, "disk"},
      {"json", Raise(JsonException("json parser returned null!")), 10008,
       "json parser returned null!"},
      // The reader's own error is not a JsonException.
      {"reader", Raise(model::json::JsonDecodingException("bad")), 10005, "bad"},
      {"md5", Raise(MD5Exception("mismatch")), 10010, "mismatch"},
      {"net 404", Raise(NetException(404, std::string("status code is 404"))), 404,
       "status code is 404"},
      {"net empty", Raise(NetException(-2, std::string("net response returned empty response!"))),
       -2, "net response returned empty response!"},
      {"status", Raise(StatusCodeException(2004, std::string("gone"))), 2004, "gone"},
      {"unzip", Raise(UnzipException(Text("unzip file failed!"))), 10013, "unzip file failed!"},
      {"unzip absent", Raise(UnzipException(Text())), 10013, std::nullopt},
      {"url", Raise(UrlNotExistException("invalid url")), 10015, "invalid url"},
      {"no network", Raise(Exception("network unavailable")), 10011, "network unavailable"},
      {"other case", Raise(Exception("Network unavailable")), 10005, "Network unavailable"},
      {"extra text", Raise(Exception("network unavailable!")), 10005, "network unavailable!"},
      {"editing", Raise(CurrentEditingException("editor in currently editing!, key: k")), 10005,
       "editor in currently editing!, key: k"},
      {"empty message", Raise(Exception("")), 10005, "tessel::foundation::Exception: "},
      {"absent message", Raise(Exception()), 10005, "tessel::foundation::Exception"},
      {"std", Raise(std::runtime_error("plain")), 10005, "plain"},
  };
  for (const Case& c : cases) {
    ExceptionResult result(c.exception, "u", "h", "ip");
    EXPECT_EQ(result.get_errorCode(), c.code) << c.name;
    EXPECT_EQ(result.get_msg(), c.msg) << c.name;
    // Exception pointers are equal when they hold the same object, so the record must keep the
    // given one; two null pointers are equal too.
    EXPECT_EQ(result.getException(), c.exception) << c.name;
  }
}

TEST(ExceptionResult, RunningOutOfMemoryIsThrownAgainNotRecorded) {
  const std::exception_ptr outOfMemory = Raise(std::bad_alloc());
  // The braces matter: with parentheses around a single name this statement would declare a new
  // variable called outOfMemory and never see the exception.
  EXPECT_THROW(ExceptionResult{outOfMemory}, std::bad_alloc);
  EXPECT_THROW(ExceptionResult(outOfMemory, "u", "h", "ip"), std::bad_alloc);
}

TEST(ExceptionResult, CodeConstructorsTakeTheTablesMessage) {
  // Code 10008 has no message of its own in the table, so the fallback text is used, even though
  // it is the code a JsonException receives.
  ExceptionResult fromCode(10008);
  EXPECT_EQ(fromCode.get_msg(), "Unkown error");
  EXPECT_FALSE(fromCode.getException());
  auto cause = Raise(exception::JsonException("own text"));
  // The given code and the table's message win over the exception: alone, this JsonException would
  // give 10008 and "own text".
  ExceptionResult withException(10010, cause);
  EXPECT_EQ(withException.get_errorCode(), 10010);
  EXPECT_EQ(withException.get_msg(), "MD5 error");
  EXPECT_EQ(withException.getException(), cause);
  withException.setException(nullptr);
  EXPECT_EQ(withException.get_msg(), "MD5 error");
}

TEST(ExceptionResult, TextFormWritesNullForAbsentPieces) {
  // With no exception recorded the text ends after remoteIp; there is no exception=null piece.
  EXPECT_EQ(ExceptionResult(1).toString(),
            "ExceptionResult{errorCode=1, msg='unknown error', requestUrl='null', "
            "selectedHost='null', remoteIp='null'}");
  ExceptionResult result(Raise(exception::UnzipException(Text())), "https://h/x", std::nullopt,
                         "1.2.3.4");
  // An exception is recorded, so its piece is written; null stands for its absent message and not
  // for a missing exception.
  EXPECT_EQ(result.toString(),
            "ExceptionResult{errorCode=10013, msg='null', requestUrl='https://h/x', "
            "selectedHost='null', remoteIp='1.2.3.4', exception=null}");
  // All three values are replaced, so passing absent ones clears the earlier URL and address.
  result.setTrackParams(std::nullopt, "host", std::nullopt);
  result.set_msg("m");
  EXPECT_EQ(result.toString(),
            "ExceptionResult{errorCode=10013, msg='m', requestUrl='null', selectedHost='host', "
            "remoteIp='null', exception=null}");
}

TEST(ExceptionResult, TextFormMasksTheAccessKey) {
  ExceptionResult result(ErrorConstants::CODE_DOWNLOAD_ERROR);
  // The key stands once before another parameter and once at the end of the text, so the mask must
  // stop at & in one and at the end in the other; panel and device_id stay readable.
  result.setTrackParams("https://h/effect/api/v3/effects?access_key=secret&panel=p",
                        "https://h/x?device_id=1&access_key=k2", std::nullopt);
  const std::string text = result.toString();
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("k2"), std::string::npos) << text;
  EXPECT_NE(text.find("requestUrl='https://h/effect/api/v3/effects?access_key=***&panel=p'"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("selectedHost='https://h/x?device_id=1&access_key=***'"), std::string::npos)
      << text;
}

TEST(ErrorConstants, ApiErrorHandle) {
  // Codes without an entry, among them 10008, 10013, 0 and -2, share the fallback text, which is
  // spelled differently from the entry for code 1. Comparison is exact, so both spellings must
  // stay.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "unknown error"},
      {1000, "Illegal params (missing or wrong params)"},
      {1050, "Unkown error"},
      {1101, "access_key does not exist"},
      {2001, "no change in content"},
      {2004, "The current effect id does not exist"},
      {10008, "Unkown error"},
      {10011, "No network"},
      {10012, "io error"},
      {10013, "Unkown error"},
      {10016, "link-selector context is null"},
      {0, "Unkown error"},
      {-2, "Unkown error"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ErrorConstants::APIErrorHandle(code), text) << code;
}

TEST(Exceptions, UnzipExceptionFromACauseTakesItsTextForm) {
  auto cause = Raise(tessel::foundation::io::file::IOException("no space"));
  exception::UnzipException fromCause(cause);
  // The cause's type name, a colon and its message form the text; the NetException(5) below has no
  // message, so its type name stands alone.
  EXPECT_EQ(fromCause.getMessage(), "tessel::foundation::io::file::IOException: no space");
  EXPECT_EQ(fromCause.getCause(), cause);
  exception::UnzipException withoutMessage(Raise(exception::NetException(5)));
  EXPECT_EQ(withoutMessage.getMessage(), "lookhub::exception::NetException");
  // Braces again: in parentheses std::exception_ptr() would be read as a parameter type and the
  // line would declare a function.
  exception::UnzipException noCause{std::exception_ptr()};
  EXPECT_EQ(noCause.getMessage(), std::nullopt);
  EXPECT_FALSE(noCause.getCause());
  exception::NetException net(-2, std::string("net response returned empty response!"));
  net.set_status_code(7);
  EXPECT_EQ(net.get_status_code(), 7);
  EXPECT_EQ(exception::CurrentEditingException("held").getMessage(), "held");
}

}  // namespace
}  // namespace lookhub
