// The C interface of cronetkit's value objects.
#include "objects.h"

#include <cstring>

namespace {
// A null pointer becomes an empty string, so the string setters below accept null and clear their
// field with it.
std::string Text(Cronet_String s) {
  return s ? std::string(s) : std::string();
}
}  // namespace

extern "C" {

// ---- Runnables and executors ----
Cronet_RunnablePtr Cronet_Runnable_CreateWith(Cronet_Runnable_RunFunc run_func) {
  // The lambda lives inside the runnable it points to, so the raw pointer holds as long as the
  // lambda does. A null |run_func| still gives a valid runnable, one that does nothing when run.
  auto* runnable = new Cronet_Runnable();
  runnable->run = [runnable, run_func] {
    if (run_func)
      run_func(runnable);
  };
  return runnable;
}

void Cronet_Runnable_SetClientContext(Cronet_RunnablePtr self, Cronet_ClientContext context) {
  if (self)
    self->client_context = context;
}

Cronet_ClientContext Cronet_Runnable_GetClientContext(Cronet_RunnablePtr self) {
  return self ? self->client_context : nullptr;
}

void Cronet_Runnable_Run(Cronet_RunnablePtr self) {
  if (!self || self->ran)
    return;
  // Set before the call, so a nested Run returns at once and a later Destroy does not take the
  // runnable for a dropped one.
  self->ran = true;
  if (self->run)
    self->run();
}

void Cronet_Runnable_Destroy(Cronet_RunnablePtr self) {
  if (!self)
    return;
  // The hook fires only for a runnable that never ran. A request relies on it to clear its event
  // queue when an executor throws work away.
  if (!self->ran && self->dropped)
    self->dropped();
  delete self;
}

Cronet_ExecutorPtr Cronet_Executor_CreateWith(Cronet_Executor_ExecuteFunc execute_func) {
  auto* executor = new Cronet_Executor();
  // The executor has neither queue nor thread of its own: Execute calls this function on the
  // calling thread, and the function decides where and when the command runs.
  executor->execute = execute_func;
  return executor;
}

void Cronet_Executor_Destroy(Cronet_ExecutorPtr self) {
  delete self;
}

void Cronet_Executor_SetClientContext(Cronet_ExecutorPtr self, Cronet_ClientContext context) {
  if (self)
    self->client_context = context;
}

Cronet_ClientContext Cronet_Executor_GetClientContext(Cronet_ExecutorPtr self) {
  return self ? self->client_context : nullptr;
}

void Cronet_Executor_Execute(Cronet_ExecutorPtr self, Cronet_RunnablePtr command) {
  // Once handed over, the command is not touched again here, since the function may already have
  // run and destroyed it. Without a function the command is destroyed, so it does not leak and its
  // |dropped| hook tells the sender that nothing will run.
  if (self && self->execute)
    self->execute(self, command);
  else
    Cronet_Runnable_Destroy(command);
}

// ---- Buffers ----
Cronet_BufferPtr Cronet_Buffer_Create(void) {
  return new Cronet_Buffer();
}
void Cronet_Buffer_Destroy(Cronet_BufferPtr self) {
  delete self;
}
void Cronet_Buffer_InitWithAlloc(Cronet_BufferPtr self, uint64_t size) {
  // Replaces the whole content with |size| zero bytes. The memory may move, so a pointer taken
  // earlier from GetData no longer holds, and a buffer that a pending read is filling must not be
  // initialized again.
  if (self)
    self->data.assign(static_cast<size_t>(size), 0);
}
uint64_t Cronet_Buffer_GetSize(Cronet_BufferPtr self) {
  return self ? self->data.size() : 0;
}
void* Cronet_Buffer_GetData(Cronet_BufferPtr self) {
  // data() of an empty vector need not be null, so emptiness is tested to give a definite null.
  return self && !self->data.empty() ? self->data.data() : nullptr;
}

// ---- Skein parameters ----
Cronet_SkeinParamsPtr Cronet_SkeinParams_Create(void) {
  return new Cronet_SkeinParams();
}
void Cronet_SkeinParams_Destroy(Cronet_SkeinParamsPtr self) {
  delete self;
}
// Generates one setter for each field: app_id becomes Cronet_SkeinParams_app_id_set, which writes
// self->app_id. A new field needs its struct member and one more use of the macro.
#define CRONETKIT_SKEIN_SETTER(field)                                                  \
  void Cronet_SkeinParams_##field##_set(Cronet_SkeinParamsPtr self, Cronet_String v) { \
    if (self)                                                                          \
      self->field = Text(v);                                                           \
  }
CRONETKIT_SKEIN_SETTER(app_id)
CRONETKIT_SKEIN_SETTER(app_name)
CRONETKIT_SKEIN_SETTER(device_id)
CRONETKIT_SKEIN_SETTER(is_main_process)
CRONETKIT_SKEIN_SETTER(tnc_host_first)
CRONETKIT_SKEIN_SETTER(tnc_host_second)
CRONETKIT_SKEIN_SETTER(tnc_host_third)
CRONETKIT_SKEIN_SETTER(device_platform)
#undef CRONETKIT_SKEIN_SETTER

// ---- Engine parameters ----
Cronet_EngineParamsPtr Cronet_EngineParams_Create(void) {
  return new Cronet_EngineParams();
}
void Cronet_EngineParams_Destroy(Cronet_EngineParamsPtr self) {
  delete self;
}
void Cronet_EngineParams_user_agent_set(Cronet_EngineParamsPtr self, Cronet_String v) {
  if (self)
    self->user_agent = Text(v);
}
void Cronet_EngineParams_enable_quic_set(Cronet_EngineParamsPtr self, bool enable) {
  if (self)
    self->enable_quic = enable;
}
void Cronet_EngineParams_http_cache_mode_set(Cronet_EngineParamsPtr self, int32_t mode) {
  // Kept as given, with no range check.
  if (self)
    self->http_cache_mode = mode;
}
void Cronet_EngineParams_storage_path_set(Cronet_EngineParamsPtr self, Cronet_String v) {
  if (self)
    self->storage_path = Text(v);
}
void Cronet_EngineParams_enable_verbose_log_set(Cronet_EngineParamsPtr self, bool enable) {
  if (self)
    self->enable_verbose_log = enable;
}
void Cronet_EngineParams_skein_params_set(Cronet_EngineParamsPtr self,
                                          Cronet_SkeinParamsPtr skein_params) {
  // Copied by value: the caller may destroy |skein_params| right after, and changes made to it
  // later do not reach the engine parameters.
  if (self && skein_params)
    self->skein = *skein_params;
}

// ---- Headers ----
Cronet_HttpHeaderPtr Cronet_HttpHeader_Create(void) {
  return new Cronet_HttpHeader();
}
void Cronet_HttpHeader_Destroy(Cronet_HttpHeaderPtr self) {
  delete self;
}
void Cronet_HttpHeader_name_set(Cronet_HttpHeaderPtr self, Cronet_String name) {
  if (self)
    self->name = Text(name);
}
void Cronet_HttpHeader_value_set(Cronet_HttpHeaderPtr self, Cronet_String value) {
  if (self)
    self->value = Text(value);
}
Cronet_String Cronet_HttpHeader_name_get(Cronet_HttpHeaderPtr self) {
  // The text belongs to the header: the pointer holds until the name is set again or the header is
  // destroyed.
  return self ? self->name.c_str() : "";
}
Cronet_String Cronet_HttpHeader_value_get(Cronet_HttpHeaderPtr self) {
  return self ? self->value.c_str() : "";
}

// ---- Request parameters ----
Cronet_UrlRequestParamsPtr Cronet_UrlRequestParams_Create(void) {
  return new Cronet_UrlRequestParams();
}
void Cronet_UrlRequestParams_Destroy(Cronet_UrlRequestParamsPtr self) {
  delete self;
}
void Cronet_UrlRequestParams_http_method_set(Cronet_UrlRequestParamsPtr self, Cronet_String m) {
  // Null or empty text replaces the struct's default "GET" with an empty method.
  if (self)
    self->method = Text(m);
}
void Cronet_UrlRequestParams_request_headers_add(Cronet_UrlRequestParamsPtr self,
                                                 Cronet_HttpHeaderPtr header) {
  // Stores a copy, so one header object can be refilled and added again. Equal names are not
  // merged; they stay in the order they were added.
  if (self && header)
    self->headers.push_back(*header);
}

// ---- Response information ----
int32_t Cronet_UrlResponseInfo_http_status_code_get(Cronet_UrlResponseInfoPtr self) {
  return self ? self->status : 0;
}
Cronet_String Cronet_UrlResponseInfo_http_status_text_get(Cronet_UrlResponseInfoPtr self) {
  return self ? self->status_text.c_str() : "";
}
Cronet_String Cronet_UrlResponseInfo_url_get(Cronet_UrlResponseInfoPtr self) {
  return self ? self->url.c_str() : "";
}
uint32_t Cronet_UrlResponseInfo_all_headers_list_size(Cronet_UrlResponseInfoPtr self) {
  return self ? static_cast<uint32_t>(self->headers.size()) : 0;
}
Cronet_HttpHeaderPtr Cronet_UrlResponseInfo_all_headers_list_at(Cronet_UrlResponseInfoPtr self,
                                                                uint32_t index) {
  // With three headers, indexes 0 to 2 are valid and 3 gives null.
  if (!self || index >= self->headers.size())
    return nullptr;
  // Points into the response information itself: the caller must not destroy it, and it lives only
  // as long as that information.
  return &self->headers[index];
}
int64_t Cronet_UrlResponseInfo_received_byte_count_get(Cronet_UrlResponseInfoPtr self) {
  return self ? self->received_bytes : 0;
}

// ---- Errors ----
int32_t Cronet_Error_error_code_get(Cronet_ErrorPtr self) {
  return self ? self->code : 0;
}
Cronet_String Cronet_Error_message_get(Cronet_ErrorPtr self) {
  return self ? self->message.c_str() : "";
}
int32_t Cronet_Error_internal_error_code_get(Cronet_ErrorPtr self) {
  // For a failed transfer this is libcurl's own CURLcode, finer than the error code above, which
  // groups several of them.
  return self ? self->internal_code : 0;
}

// ---- Request callbacks ----
Cronet_UrlRequestCallbackPtr Cronet_UrlRequestCallback_CreateWith(
    Cronet_UrlRequestCallback_OnRedirectReceivedFunc on_redirect_received,
    Cronet_UrlRequestCallback_OnResponseStartedFunc on_response_started,
    Cronet_UrlRequestCallback_OnReadCompletedFunc on_read_completed,
    Cronet_UrlRequestCallback_OnSucceededFunc on_succeeded,
    Cronet_UrlRequestCallback_OnFailedFunc on_failed,
    Cronet_UrlRequestCallback_OnCanceledFunc on_canceled) {
  auto* callback = new Cronet_UrlRequestCallback();
  // Any of the functions may be null: the request tests each one before calling it and skips the
  // missing ones.
  callback->on_redirect_received = on_redirect_received;
  callback->on_response_started = on_response_started;
  callback->on_read_completed = on_read_completed;
  callback->on_succeeded = on_succeeded;
  callback->on_failed = on_failed;
  callback->on_canceled = on_canceled;
  return callback;
}
void Cronet_UrlRequestCallback_Destroy(Cronet_UrlRequestCallbackPtr self) {
  delete self;
}
void Cronet_UrlRequestCallback_SetClientContext(Cronet_UrlRequestCallbackPtr self,
                                                Cronet_ClientContext context) {
  // Only the pointer is stored; what it points to stays the caller's and is not freed with the
  // callback.
  if (self)
    self->client_context = context;
}
Cronet_ClientContext Cronet_UrlRequestCallback_GetClientContext(Cronet_UrlRequestCallbackPtr self) {
  return self ? self->client_context : nullptr;
}

}  // extern "C"
