// ErrorConstants: the one table of failure codes and fixed texts of lookkit: the effect
// service's status codes, lookkit's own codes from 10001 up, the exception messages that go
// with them and the configuration check's log texts. APIErrorHandle turns a code into the
// message a failure record built from a bare code carries. Immutable; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace lookhub {

class ErrorConstants {
 public:
  static const ErrorConstants& getInstance();

  // Codes of the effect service, then lookkit's own. The spelling of CODE_UNKNOW and
  // LOG_JSON_CONCERT_NOT_SET is the name hosts look them up by.
  static constexpr int32_t CODE_UNKNOW = 1;
  static constexpr int32_t EFFECT_UNAVAILABLE = 2002;
  static constexpr int32_t EFFECT_NOT_SUPPORT = 2003;
  static constexpr int32_t EFFECT_NOT_FOUND = 2004;
  static constexpr int32_t EFFECT_NOT_IN_ALLOW_LIST = 2005;
  static constexpr int32_t APP_NEED_UPGRADE = 2006;
  static constexpr int32_t CODE_CANCEL_DOWNLOAD = 10001;
  static constexpr int32_t CODE_DOWNLOAD_ERROR = 10002;
  static constexpr int32_t CODE_EFFECT_NULL = 10003;
  static constexpr int32_t CODE_INVALID_EFFECT_CACHE = 10004;
  static constexpr int32_t CODE_SDK_ERROR = 10005;
  static constexpr int32_t CODE_NO_DOWNLOADED_EFFECTS = 10006;
  static constexpr int32_t CODE_PANEL_NULL = 10007;
  static constexpr int32_t CODE_JSON_CONVERT_ERROR = 10008;
  static constexpr int32_t CODE_NO_LOCAL_TAG = 10009;
  static constexpr int32_t CODE_MD5_ERROR = 10010;
  static constexpr int32_t CODE_NO_NETWORK = 10011;
  static constexpr int32_t CODE_IO_FAIL = 10012;
  static constexpr int32_t CODE_UNZIP_FAIL = 10013;
  static constexpr int32_t CODE_INVALID_EFFECT_ID = 10014;
  static constexpr int32_t CODE_URL_NOT_EXIST = 10015;
  static constexpr int32_t CODE_LINK_CONTEXT_NULL = 10016;
  static constexpr int32_t CODE_EFFECT_FETCHER_NULL = 10017;
  static constexpr int32_t CODE_MODEL_FETCH_FAIL = 10018;

  static constexpr const char* EXCEPTION_CANCEL_DOWNLOAD = "Cancel download";
  static constexpr const char* EXCEPTION_JSON_CONVERT = "Json convert fail";
  static constexpr const char* EXCEPTION_DOWNLOAD_ERROR = "Download error";
  static constexpr const char* EXCEPTION_DOWNLOAD_URL_ERROR = "File url is empty";
  static constexpr const char* EXCEPTION_EFFECT_NULL = "Sticker is null";
  static constexpr const char* EXCEPTION_INVALID_EFFECT_CACHE = "Invalid effect list cache !!!";
  static constexpr const char* EXCEPTION_SDK_ERROR = "SDK error";
  static constexpr const char* EXCEPTION_NO_DOWNLOADED_EFFECTS = "No Downloaded Effects";
  static constexpr const char* EXCEPTION_PANEL_NULL = "panel is null";
  static constexpr const char* EXCEPTION_MD5_ERROR = "MD5 error";
  static constexpr const char* EXCEPTION_NO_NETWORK = "network unavailable";
  static constexpr const char* EXCEPTION_CONTEXT_NULL = "link-selector context is null";

  static constexpr const char* LOG_CONFIGURATION_NOT_SET = "Not set configuration";
  static constexpr const char* LOG_JSON_CONCERT_NOT_SET = "Not set json convert";
  static constexpr const char* LOG_NET_WORKER_NOT_SET = "Not set net worker";
  static constexpr const char* LOG_CONTEXT_NOT_SET = "Not set net context";
  static constexpr const char* LOG_CACHE_DIR_NOT_SET = "Cache directory error";
  static constexpr const char* LOG_HOST_NOT_SET = "Not set host !!!";

  // The message for a code; "Unkown error" for every code the table does not list.
  static std::string APIErrorHandle(int32_t code);

 private:
  ErrorConstants() = default;
};

}  // namespace lookhub
