/* cronetkit: the network library PageCore links for the "coursehttp"/"coursehttps" path.
 * A plain C interface of opaque handles (texts are UTF-8, copied on every setter):
 *   - an engine with its parameters (user agent, QUIC, HTTP cache, storage path, verbose
 *     log) and the Skein parameters (application and device identity, configuration hosts);
 *   - executors: the caller decides on which thread a request's callbacks run;
 *   - URL requests with six callbacks: redirect received, response started, read completed,
 *     succeeded, failed, canceled.
 * Guarantees: a request's callbacks go through its executor one at a time; read completed
 * only answers a Read and reports the byte count at the buffer's start; only the caller
 * issues the next Read; exactly one of succeeded, failed and canceled ends a started request
 * and nothing follows it. Only HTTP and HTTPS are served; TLS peers are always verified. */
#ifndef CRONETKIT_CRONET_C_H_
#define CRONETKIT_CRONET_C_H_

#include <stdbool.h>
#include <stdint.h>

#if defined(CRONETKIT_IMPLEMENTATION)
#define CRONET_EXPORT __attribute__((visibility("default")))
#else
#define CRONET_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum Cronet_RESULT {
  Cronet_RESULT_SUCCESS = 0,
  Cronet_RESULT_ILLEGAL_ARGUMENT = -100,
  Cronet_RESULT_ILLEGAL_STATE = -200,
  Cronet_RESULT_NULL_POINTER = -300,
} Cronet_RESULT;

typedef struct Cronet_Engine Cronet_Engine;
typedef struct Cronet_EngineParams Cronet_EngineParams;
typedef struct Cronet_SkeinParams Cronet_SkeinParams;
typedef struct Cronet_Executor Cronet_Executor;
typedef struct Cronet_Runnable Cronet_Runnable;
typedef struct Cronet_UrlRequest Cronet_UrlRequest;
typedef struct Cronet_UrlRequestParams Cronet_UrlRequestParams;
typedef struct Cronet_UrlRequestCallback Cronet_UrlRequestCallback;
typedef struct Cronet_UrlResponseInfo Cronet_UrlResponseInfo;
typedef struct Cronet_HttpHeader Cronet_HttpHeader;
typedef struct Cronet_Buffer Cronet_Buffer;
typedef struct Cronet_Error Cronet_Error;

typedef Cronet_Engine* Cronet_EnginePtr;
typedef Cronet_EngineParams* Cronet_EngineParamsPtr;
typedef Cronet_SkeinParams* Cronet_SkeinParamsPtr;
typedef Cronet_Executor* Cronet_ExecutorPtr;
typedef Cronet_Runnable* Cronet_RunnablePtr;
typedef Cronet_UrlRequest* Cronet_UrlRequestPtr;
typedef Cronet_UrlRequestParams* Cronet_UrlRequestParamsPtr;
typedef Cronet_UrlRequestCallback* Cronet_UrlRequestCallbackPtr;
typedef Cronet_UrlResponseInfo* Cronet_UrlResponseInfoPtr;
typedef Cronet_HttpHeader* Cronet_HttpHeaderPtr;
typedef Cronet_Buffer* Cronet_BufferPtr;
typedef Cronet_Error* Cronet_ErrorPtr;
typedef void* Cronet_ClientContext;
typedef const char* Cronet_String;

/* HTTP cache modes: stored and reported, the library keeps no cache. */
enum {
  Cronet_EngineParams_HTTP_CACHE_MODE_DISABLED = 0,
  Cronet_EngineParams_HTTP_CACHE_MODE_IN_MEMORY = 1,
  Cronet_EngineParams_HTTP_CACHE_MODE_DISK_NO_HTTP = 2,
  Cronet_EngineParams_HTTP_CACHE_MODE_DISK = 3,
};

/* Error codes carried by Cronet_Error. */
enum {
  Cronet_Error_ERROR_CODE_ERROR_CALLBACK = 0,
  Cronet_Error_ERROR_CODE_ERROR_HOSTNAME_NOT_RESOLVED = 1,
  Cronet_Error_ERROR_CODE_ERROR_INTERNET_DISCONNECTED = 2,
  Cronet_Error_ERROR_CODE_ERROR_NETWORK_CHANGED = 3,
  Cronet_Error_ERROR_CODE_ERROR_TIMED_OUT = 4,
  Cronet_Error_ERROR_CODE_ERROR_CONNECTION_CLOSED = 5,
  Cronet_Error_ERROR_CODE_ERROR_CONNECTION_TIMED_OUT = 6,
  Cronet_Error_ERROR_CODE_ERROR_CONNECTION_REFUSED = 7,
  Cronet_Error_ERROR_CODE_ERROR_CONNECTION_RESET = 8,
  Cronet_Error_ERROR_CODE_ERROR_ADDRESS_UNREACHABLE = 9,
  Cronet_Error_ERROR_CODE_ERROR_QUIC_PROTOCOL_FAILED = 10,
  Cronet_Error_ERROR_CODE_ERROR_OTHER = 11,
};

/* ---- Runnables and executors ---- */
typedef void (*Cronet_Executor_ExecuteFunc)(Cronet_ExecutorPtr self, Cronet_RunnablePtr command);

typedef void (*Cronet_Runnable_RunFunc)(Cronet_RunnablePtr self);

/* The executor's owner receives each runnable and owns it: run it at most once, then destroy
 * it (a runnable destroyed without running is dropped). */
CRONET_EXPORT Cronet_RunnablePtr Cronet_Runnable_CreateWith(Cronet_Runnable_RunFunc run_func);
CRONET_EXPORT void Cronet_Runnable_SetClientContext(Cronet_RunnablePtr self,
                                                    Cronet_ClientContext client_context);
CRONET_EXPORT Cronet_ClientContext Cronet_Runnable_GetClientContext(Cronet_RunnablePtr self);
CRONET_EXPORT void Cronet_Runnable_Run(Cronet_RunnablePtr self);
CRONET_EXPORT void Cronet_Runnable_Destroy(Cronet_RunnablePtr self);

/* |execute_func| may be called on any thread. */
CRONET_EXPORT Cronet_ExecutorPtr
Cronet_Executor_CreateWith(Cronet_Executor_ExecuteFunc execute_func);
CRONET_EXPORT void Cronet_Executor_Destroy(Cronet_ExecutorPtr self);
CRONET_EXPORT void Cronet_Executor_SetClientContext(Cronet_ExecutorPtr self,
                                                    Cronet_ClientContext client_context);
CRONET_EXPORT Cronet_ClientContext Cronet_Executor_GetClientContext(Cronet_ExecutorPtr self);
/* Hands |command| to the executor's function. */
CRONET_EXPORT void Cronet_Executor_Execute(Cronet_ExecutorPtr self, Cronet_RunnablePtr command);

/* ---- Buffers ---- */
CRONET_EXPORT Cronet_BufferPtr Cronet_Buffer_Create(void);
CRONET_EXPORT void Cronet_Buffer_Destroy(Cronet_BufferPtr self);
/* Allocates |size| bytes owned by the buffer (any earlier allocation is freed). */
CRONET_EXPORT void Cronet_Buffer_InitWithAlloc(Cronet_BufferPtr self, uint64_t size);
CRONET_EXPORT uint64_t Cronet_Buffer_GetSize(Cronet_BufferPtr self);
CRONET_EXPORT void* Cronet_Buffer_GetData(Cronet_BufferPtr self);

/* ---- Skein parameters (identity towards the library's configuration service) ---- */
CRONET_EXPORT Cronet_SkeinParamsPtr Cronet_SkeinParams_Create(void);
CRONET_EXPORT void Cronet_SkeinParams_Destroy(Cronet_SkeinParamsPtr self);
CRONET_EXPORT void Cronet_SkeinParams_app_id_set(Cronet_SkeinParamsPtr self, Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_app_name_set(Cronet_SkeinParamsPtr self, Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_device_id_set(Cronet_SkeinParamsPtr self,
                                                    Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_is_main_process_set(Cronet_SkeinParamsPtr self,
                                                          Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_tnc_host_first_set(Cronet_SkeinParamsPtr self,
                                                         Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_tnc_host_second_set(Cronet_SkeinParamsPtr self,
                                                          Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_tnc_host_third_set(Cronet_SkeinParamsPtr self,
                                                         Cronet_String value);
CRONET_EXPORT void Cronet_SkeinParams_device_platform_set(Cronet_SkeinParamsPtr self,
                                                          Cronet_String value);

/* ---- Engine parameters ---- */
CRONET_EXPORT Cronet_EngineParamsPtr Cronet_EngineParams_Create(void);
CRONET_EXPORT void Cronet_EngineParams_Destroy(Cronet_EngineParamsPtr self);
CRONET_EXPORT void Cronet_EngineParams_user_agent_set(Cronet_EngineParamsPtr self,
                                                      Cronet_String user_agent);
CRONET_EXPORT void Cronet_EngineParams_enable_quic_set(Cronet_EngineParamsPtr self, bool enable);
CRONET_EXPORT void Cronet_EngineParams_http_cache_mode_set(Cronet_EngineParamsPtr self,
                                                           int32_t mode);
CRONET_EXPORT void Cronet_EngineParams_storage_path_set(Cronet_EngineParamsPtr self,
                                                        Cronet_String path);
CRONET_EXPORT void Cronet_EngineParams_enable_verbose_log_set(Cronet_EngineParamsPtr self,
                                                              bool enable);
/* Copies the Skein parameters. */
CRONET_EXPORT void Cronet_EngineParams_skein_params_set(Cronet_EngineParamsPtr self,
                                                        Cronet_SkeinParamsPtr skein_params);

/* ---- Engine ---- */
CRONET_EXPORT Cronet_EnginePtr Cronet_Engine_Create(void);
/* Starts the network thread with a copy of |params|. ILLEGAL_STATE when already started. */
CRONET_EXPORT Cronet_RESULT Cronet_Engine_StartWithParams(Cronet_EnginePtr self,
                                                          Cronet_EngineParamsPtr params);
/* Stops the network thread. ILLEGAL_STATE while requests are still running. */
CRONET_EXPORT Cronet_RESULT Cronet_Engine_Shutdown(Cronet_EnginePtr self);
CRONET_EXPORT void Cronet_Engine_Destroy(Cronet_EnginePtr self);
/* One line naming every parameter the engine was started with (they are kept, not acted
 * on, except the user agent); empty before the start. Valid until the engine goes. */
CRONET_EXPORT Cronet_String Cronet_Engine_GetStartLog(Cronet_EnginePtr self);

/* ---- Headers ---- */
CRONET_EXPORT Cronet_HttpHeaderPtr Cronet_HttpHeader_Create(void);
CRONET_EXPORT void Cronet_HttpHeader_Destroy(Cronet_HttpHeaderPtr self);
CRONET_EXPORT void Cronet_HttpHeader_name_set(Cronet_HttpHeaderPtr self, Cronet_String name);
CRONET_EXPORT void Cronet_HttpHeader_value_set(Cronet_HttpHeaderPtr self, Cronet_String value);
CRONET_EXPORT Cronet_String Cronet_HttpHeader_name_get(Cronet_HttpHeaderPtr self);
CRONET_EXPORT Cronet_String Cronet_HttpHeader_value_get(Cronet_HttpHeaderPtr self);

/* ---- Request parameters ---- */
CRONET_EXPORT Cronet_UrlRequestParamsPtr Cronet_UrlRequestParams_Create(void);
CRONET_EXPORT void Cronet_UrlRequestParams_Destroy(Cronet_UrlRequestParamsPtr self);
/* "GET" when never set. Only methods without a body are sent as given; others as "GET". */
CRONET_EXPORT void Cronet_UrlRequestParams_http_method_set(Cronet_UrlRequestParamsPtr self,
                                                           Cronet_String method);
/* Copies the header. */
CRONET_EXPORT void Cronet_UrlRequestParams_request_headers_add(Cronet_UrlRequestParamsPtr self,
                                                               Cronet_HttpHeaderPtr header);

/* ---- Response information (owned by the request, valid during the callback) ---- */
CRONET_EXPORT int32_t Cronet_UrlResponseInfo_http_status_code_get(Cronet_UrlResponseInfoPtr self);
CRONET_EXPORT Cronet_String
Cronet_UrlResponseInfo_http_status_text_get(Cronet_UrlResponseInfoPtr self);
CRONET_EXPORT Cronet_String Cronet_UrlResponseInfo_url_get(Cronet_UrlResponseInfoPtr self);
CRONET_EXPORT uint32_t Cronet_UrlResponseInfo_all_headers_list_size(Cronet_UrlResponseInfoPtr self);
CRONET_EXPORT Cronet_HttpHeaderPtr
Cronet_UrlResponseInfo_all_headers_list_at(Cronet_UrlResponseInfoPtr self, uint32_t index);
CRONET_EXPORT int64_t
Cronet_UrlResponseInfo_received_byte_count_get(Cronet_UrlResponseInfoPtr self);

/* ---- Errors (owned by the request, valid during the callback) ---- */
CRONET_EXPORT int32_t Cronet_Error_error_code_get(Cronet_ErrorPtr self);
CRONET_EXPORT Cronet_String Cronet_Error_message_get(Cronet_ErrorPtr self);
CRONET_EXPORT int32_t Cronet_Error_internal_error_code_get(Cronet_ErrorPtr self);

/* ---- Request callbacks ---- */
typedef void (*Cronet_UrlRequestCallback_OnRedirectReceivedFunc)(Cronet_UrlRequestCallbackPtr self,
                                                                 Cronet_UrlRequestPtr request,
                                                                 Cronet_UrlResponseInfoPtr info,
                                                                 Cronet_String new_location_url);
typedef void (*Cronet_UrlRequestCallback_OnResponseStartedFunc)(Cronet_UrlRequestCallbackPtr self,
                                                                Cronet_UrlRequestPtr request,
                                                                Cronet_UrlResponseInfoPtr info);
typedef void (*Cronet_UrlRequestCallback_OnReadCompletedFunc)(Cronet_UrlRequestCallbackPtr self,
                                                              Cronet_UrlRequestPtr request,
                                                              Cronet_UrlResponseInfoPtr info,
                                                              Cronet_BufferPtr buffer,
                                                              uint64_t bytes_read);
typedef void (*Cronet_UrlRequestCallback_OnSucceededFunc)(Cronet_UrlRequestCallbackPtr self,
                                                          Cronet_UrlRequestPtr request,
                                                          Cronet_UrlResponseInfoPtr info);
typedef void (*Cronet_UrlRequestCallback_OnFailedFunc)(Cronet_UrlRequestCallbackPtr self,
                                                       Cronet_UrlRequestPtr request,
                                                       Cronet_UrlResponseInfoPtr info,
                                                       Cronet_ErrorPtr error);
typedef void (*Cronet_UrlRequestCallback_OnCanceledFunc)(Cronet_UrlRequestCallbackPtr self,
                                                         Cronet_UrlRequestPtr request,
                                                         Cronet_UrlResponseInfoPtr info);

CRONET_EXPORT Cronet_UrlRequestCallbackPtr Cronet_UrlRequestCallback_CreateWith(
    Cronet_UrlRequestCallback_OnRedirectReceivedFunc on_redirect_received,
    Cronet_UrlRequestCallback_OnResponseStartedFunc on_response_started,
    Cronet_UrlRequestCallback_OnReadCompletedFunc on_read_completed,
    Cronet_UrlRequestCallback_OnSucceededFunc on_succeeded,
    Cronet_UrlRequestCallback_OnFailedFunc on_failed,
    Cronet_UrlRequestCallback_OnCanceledFunc on_canceled);
CRONET_EXPORT void Cronet_UrlRequestCallback_Destroy(Cronet_UrlRequestCallbackPtr self);
CRONET_EXPORT void Cronet_UrlRequestCallback_SetClientContext(Cronet_UrlRequestCallbackPtr self,
                                                              Cronet_ClientContext client_context);
CRONET_EXPORT Cronet_ClientContext
Cronet_UrlRequestCallback_GetClientContext(Cronet_UrlRequestCallbackPtr self);

/* ---- Requests ---- */
CRONET_EXPORT Cronet_UrlRequestPtr Cronet_UrlRequest_Create(void);
/* Frees the request. Call it only after its terminal callback has returned, or before
 * Start; callbacks still queued on the executor for it are then dropped. */
CRONET_EXPORT void Cronet_UrlRequest_Destroy(Cronet_UrlRequestPtr self);
/* Copies |url| and |params|; the callback and executor must outlive the request. An URL that
 * is not http or https, or an engine that has not started, answers ILLEGAL_ARGUMENT or
 * ILLEGAL_STATE. */
CRONET_EXPORT Cronet_RESULT Cronet_UrlRequest_InitWithParams(Cronet_UrlRequestPtr self,
                                                             Cronet_EnginePtr engine,
                                                             Cronet_String url,
                                                             Cronet_UrlRequestParamsPtr params,
                                                             Cronet_UrlRequestCallbackPtr callback,
                                                             Cronet_ExecutorPtr executor);
CRONET_EXPORT Cronet_RESULT Cronet_UrlRequest_Start(Cronet_UrlRequestPtr self);
/* After redirect received: fetches the new location. */
CRONET_EXPORT Cronet_RESULT Cronet_UrlRequest_FollowRedirect(Cronet_UrlRequestPtr self);
/* After response started or read completed: fills |buffer| from its start with the next
 * body bytes (read completed), or ends the request with succeeded at the end of the body.
 * The buffer must stay alive until that callback. */
CRONET_EXPORT Cronet_RESULT Cronet_UrlRequest_Read(Cronet_UrlRequestPtr self,
                                                   Cronet_BufferPtr buffer);
/* Any thread: ends a started request with canceled unless it has already ended. */
CRONET_EXPORT void Cronet_UrlRequest_Cancel(Cronet_UrlRequestPtr self);
CRONET_EXPORT bool Cronet_UrlRequest_IsDone(Cronet_UrlRequestPtr self);
/* The request's record as JSON text:
 *   {"base":{"origin_url","redirect_info":{"url"},"status"},
 *    "timing":{"request":{"request_sent_time","response_recv_time"}}}
 * status "SUCCESS", "FAILED", "CANCELED" or "RUNNING"; times in seconds since 1970;
 * "redirect_info" only after a redirect (the last location). Valid until the next call or
 * the request's destruction. */
CRONET_EXPORT Cronet_String Cronet_UrlRequest_GetRequestLog(Cronet_UrlRequestPtr self);

#ifdef __cplusplus
}
#endif

#endif /* CRONETKIT_CRONET_C_H_ */
