// The plain value objects behind cronetkit's opaque handles: parameters, headers, buffers,
// executors, runnables, callbacks, response information and errors. Each handle type of the
// C interface is one of these structs; the request and the engine live in their own files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cronetkit/cronet_c.h"

struct Cronet_HttpHeader {
  std::string name;
  std::string value;
};

struct Cronet_SkeinParams {
  std::string app_id;
  std::string app_name;
  std::string device_id;
  std::string is_main_process;
  std::string tnc_host_first;
  std::string tnc_host_second;
  std::string tnc_host_third;
  std::string device_platform;
};

struct Cronet_EngineParams {
  std::string user_agent;
  bool enable_quic = false;
  int32_t http_cache_mode = Cronet_EngineParams_HTTP_CACHE_MODE_DISABLED;
  std::string storage_path;
  bool enable_verbose_log = false;
  Cronet_SkeinParams skein;
};

struct Cronet_UrlRequestParams {
  std::string method = "GET";
  std::vector<Cronet_HttpHeader> headers;
};

struct Cronet_Buffer {
  std::vector<char> data;
};

struct Cronet_Runnable {
  std::function<void()> run;
  // Runs when the runnable is destroyed without having run.
  std::function<void()> dropped;
  bool ran = false;
  Cronet_ClientContext client_context = nullptr;
};

struct Cronet_Executor {
  Cronet_Executor_ExecuteFunc execute = nullptr;
  Cronet_ClientContext client_context = nullptr;
};

struct Cronet_UrlRequestCallback {
  Cronet_UrlRequestCallback_OnRedirectReceivedFunc on_redirect_received = nullptr;
  Cronet_UrlRequestCallback_OnResponseStartedFunc on_response_started = nullptr;
  Cronet_UrlRequestCallback_OnReadCompletedFunc on_read_completed = nullptr;
  Cronet_UrlRequestCallback_OnSucceededFunc on_succeeded = nullptr;
  Cronet_UrlRequestCallback_OnFailedFunc on_failed = nullptr;
  Cronet_UrlRequestCallback_OnCanceledFunc on_canceled = nullptr;
  Cronet_ClientContext client_context = nullptr;
};

// A snapshot: made on the network thread, read by callbacks, never changed afterwards.
struct Cronet_UrlResponseInfo {
  std::string url;
  int32_t status = 0;
  std::string status_text;
  std::vector<Cronet_HttpHeader> headers;
  int64_t received_bytes = 0;
};

struct Cronet_Error {
  int32_t code = Cronet_Error_ERROR_CODE_ERROR_OTHER;
  int32_t internal_code = 0;
  std::string message;
};
