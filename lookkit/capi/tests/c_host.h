/* A host written in plain C that drives lookkit only through lookkit_api.h and
 * lookkit_symbols, in the order the lesson hosts do: the configuration builder, the platform
 * object with its monitor, network and log functions, the panel's list, then each listed
 * effect's download and whether it is ready. Its network function is its own, over libcurl,
 * and reads requests through its copy of the request slots, whose copy slot it checks first. */
#ifndef LOOKKIT_CAPI_TESTS_C_HOST_H_
#define LOOKKIT_CAPI_TESTS_C_HOST_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t listed;              /* effects in the panel's list */
  int32_t effects;             /* list items that pass IsInstance against the effect type */
  int32_t downloaded;          /* downloads whose unzip folder exists afterwards */
  int32_t ready;               /* effects isEffectReady answers true for after their download */
  int32_t failed;              /* downloads that reported a failure */
  int32_t failure_code;        /* the last failure's error code */
  char failure_message[256];   /* the last failure's message */
  int32_t progress_calls;      /* progress callbacks of all downloads */
  double last_progress;        /* the last fraction reported */
  int32_t network_calls;       /* calls of the host's network function */
  int32_t log_lines;           /* lines that reached the host's log function */
  int32_t one_callback_thread; /* 1: every callback ran on one thread, not the host's */
  int32_t request_copied;      /* 1: a request's copy held the URL, method and headers given */
  char error[256];             /* the first broken expectation; empty when none */
} lk_c_host_report;

/* Runs the sequence against the effect service at |host| ("http://127.0.0.1:<port>"),
 * storing effects under |effect_dir|, for |panel|; releases everything it was handed. Returns
 * 0 when every step held, else -1 with report->error set. */
int lk_c_host_run(const char* host,
                  const char* effect_dir,
                  const char* panel,
                  lk_c_host_report* report);

#ifdef __cplusplus
}
#endif

#endif /* LOOKKIT_CAPI_TESTS_C_HOST_H_ */
