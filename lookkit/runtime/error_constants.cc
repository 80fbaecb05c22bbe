/*
 * Maps failure codes to fixed messages by searching a constant table that is built at compile time
 * and never changes, so lookups need no lock.
 */
#include "lookkit/runtime/error_constants.h"

namespace lookhub {
namespace {

// The text must outlive every lookup; the rows point at string literals, which last for the whole
// run.
struct CodeText {
  int32_t code;
  const char* text;
};

// The service's codes first, then lookkit's named codes.
constexpr CodeText kMessages[] = {
    {1000, "Illegal params (missing or wrong params)"},
    {1001, "access_key is invalid"},
    {1002, "app_version is invalid"},
    {1003, "sdk_version is invalid"},
    {1004, "device_id is invalid"},
    {1005, "device_platform is invalid"},
    {1006, "device_type is invalid"},
    {1007, "channel is invalid"},
    {1008, "app_channel is invalid"},
    {1100, "The current application is not a test application"},
    {1101, "access_key does not exist"},
    {ErrorConstants::CODE_UNKNOW, "unknown error"},
    {2001, "no change in content"},
    {ErrorConstants::EFFECT_UNAVAILABLE, "Effect is offline"},
    {ErrorConstants::EFFECT_NOT_SUPPORT, "Does not support the current device"},
    {ErrorConstants::EFFECT_NOT_FOUND, "The current effect id does not exist"},
    {ErrorConstants::EFFECT_NOT_IN_ALLOW_LIST, "Not on allowed list"},
    {ErrorConstants::APP_NEED_UPGRADE, "App needs to be updated"},
    {ErrorConstants::CODE_CANCEL_DOWNLOAD, ErrorConstants::EXCEPTION_CANCEL_DOWNLOAD},
    {ErrorConstants::CODE_DOWNLOAD_ERROR, ErrorConstants::EXCEPTION_DOWNLOAD_ERROR},
    {ErrorConstants::CODE_EFFECT_NULL, ErrorConstants::EXCEPTION_EFFECT_NULL},
    {ErrorConstants::CODE_INVALID_EFFECT_CACHE, ErrorConstants::EXCEPTION_INVALID_EFFECT_CACHE},
    {ErrorConstants::CODE_SDK_ERROR, ErrorConstants::EXCEPTION_SDK_ERROR},
    {ErrorConstants::CODE_NO_DOWNLOADED_EFFECTS, ErrorConstants::EXCEPTION_NO_DOWNLOADED_EFFECTS},
    {ErrorConstants::CODE_PANEL_NULL, ErrorConstants::EXCEPTION_PANEL_NULL},
    {ErrorConstants::CODE_NO_LOCAL_TAG, "No local TAG cache"},
    {ErrorConstants::CODE_MD5_ERROR, ErrorConstants::EXCEPTION_MD5_ERROR},
    {ErrorConstants::CODE_NO_NETWORK, "No network"},
    {ErrorConstants::CODE_IO_FAIL, "io error"},
    {ErrorConstants::CODE_INVALID_EFFECT_ID, "Invalid effect id"},
    {ErrorConstants::CODE_LINK_CONTEXT_NULL, ErrorConstants::EXCEPTION_CONTEXT_NULL},
};

}  // namespace

// A function-local static is constructed once, on the first call, even when several threads race
// to it.
const ErrorConstants& ErrorConstants::getInstance() {
  static const ErrorConstants instance;
  return instance;
}

// Scans from the top and returns the first match, so a second row for the same code would never be
// reached. Row order matters for nothing else.
std::string ErrorConstants::APIErrorHandle(int32_t code) {
  for (const CodeText& entry : kMessages) {
    if (entry.code == code)
      return entry.text;
  }
  // Reached only when no row matches. Code 1 has a row and gives "unknown error", while a code
  // without one, such as 0, gives this differently spelled text, so the two cases can be told
  // apart.
  return "Unkown error";
}

}  // namespace lookhub
