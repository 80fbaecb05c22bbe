// The host's monitor and the fixed names of its events. An event is a service name, a status
// (0 success, 1 failure) and a map of fields; the host adapter sends the fields as one JSON
// object of strings, so values are kept as text here (integers in decimal). Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::monitor {

using MonitorFields = std::map<std::string, std::optional<std::string>>;

// The reporters take this by reference and call it directly, so an implementation runs on the
// reporting thread and its delay is the caller's delay.
class IMonitorReport : public core::Object {
 public:
  // The map is shared, so an implementation may hold on to it after the call; the reporters build
  // a new one for each event and do not touch it afterwards. A key can be present with an empty
  // optional, which differs from empty text, so check a value before reading it.
  virtual void monitorStatusRate(const std::string& service,
                                 int32_t status,
                                 const std::shared_ptr<MonitorFields>& fields) = 0;
};

// The members are compile-time constants that need no instance. As map keys they become strings,
// so fields match by their text: two constants with equal text would share one entry.
class MonitorConstants {
 public:
  static const MonitorConstants& getInstance();

  // The shared report helper picks one of the two statuses from its success flag; mobDecryptError
  // sends only STATUS_ERROR.
  static constexpr int32_t STATUS_SUCCESS = 0;
  static constexpr int32_t STATUS_ERROR = 1;
  // Sent as the text "1" under PLATFORM_TYPE by the shared report helper, while mobDecryptError
  // takes the number from its caller.
  static constexpr int32_t PLATFORM_TYPE_ZV = 1;
  // The names from here to EVENT_DECRYPT_FAIL identify events. The monitor receives the text, so
  // changing a value renames the event for whoever reads it.
  static constexpr const char* PANEL_INFO_SUCCESS_RATE = "panel_info_success_rate";
  static constexpr const char* EFFECT_LIST_SUCCESS_RATE = "effect_list_success_rate";
  static constexpr const char* CATEGORY_LIST_SUCCESS_RATE = "category_list_success_rate";
  // Sent by mobEffectDownload; mobModelDownload uses DOWNLOAD_RESOURCE_SUCCESS_RATE, so effects
  // and models are counted apart.
  static constexpr const char* DOWNLOAD_EFFECT_SUCCESS_RATE = "effect_download_success_rate";
  static constexpr const char* DOWNLOAD_RESOURCE_SUCCESS_RATE = "resource_download_success_rate";
  static constexpr const char* DOWNLOAD_EFFECT_RESOURCE_SUCCESS_RATE =
      "effect_resource_download_success_rate";
  static constexpr const char* EFFECT_DOWNLOAD_ERROR = "effect_download_error";
  static constexpr const char* DOWNLOAD_HOT_LIST_SUCCESS_RATE = "hot_list_success_rate";
  static constexpr const char* UNZIP_EFFECT_RESOURCE_SUCCESS_RATE =
      "effect_resource_unzip_success_rate";
  static constexpr const char* FIND_RESOURCE_URI_SUCCESS_RATE = "find_resource_uri_success_rate";
  static constexpr const char* EVENT_DECRYPT_FAIL = "lookhub_decrypt_fail";
  static constexpr const char* APP_ID = "app_id";
  static constexpr const char* ACCESS_KEY = "access_key";
  static constexpr const char* PLATFORM_TYPE = "look_hub_type";
  static constexpr const char* PLATFORM_SDK_VERSION = "platform_sdk_version";
  static constexpr const char* PANEL = "panel";
  static constexpr const char* CATEGORY = "category";
  static constexpr const char* EFFECT_ID = "effect_id";
  static constexpr const char* EFFECT_NAME = "effect_name";
  static constexpr const char* RESOURCE_NAME = "resource_name";
  static constexpr const char* RESOURCE_TYPE = "resource_type";
  static constexpr const char* MODEL_NAME = "model_name";
  static constexpr const char* ERROR_CODE = "error_code";
  static constexpr const char* ERROR_MSG = "error_msg";
  static constexpr const char* CONTENT = "content";
  static constexpr const char* STACK_TRACE = "stack_trace";
  // The reporters do not fill the timing keys themselves; a caller can add them through the extra
  // fields, as decimal text.
  static constexpr const char* DURATION = "duration";
  static constexpr const char* NETWORK_TIME = "network_time";
  static constexpr const char* JSON_TIME = "json_time";
  static constexpr const char* IO_TIME = "io_time";
  static constexpr const char* UNZIP_TIME = "unzip_time";
  static constexpr const char* FORM_CACHE = "from_cache";
  static constexpr const char* REQUEST_STRATEGY = "request_strategy";
  static constexpr const char* SIZE = "size";
  static constexpr const char* DOWNLOAD_URL = "download_url";
  static constexpr const char* DOWNLOAD_URLS = "download_urls";
  static constexpr const char* REMOTE_IP = "host_ip";
  static constexpr const char* PANEL_INFO_BEAUTIFY = "beautify";
  static constexpr const char* PANEL_INFO_BEAUTIFY_NEW = "beautifynew";

 private:
  MonitorConstants() = default;
};

}  // namespace lookhub::monitor
