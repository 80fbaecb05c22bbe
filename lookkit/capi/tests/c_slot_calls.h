/* Plain-C calls of slots that the lesson hosts do not make but any host may, through
 * lookkit_api.h and lookkit_symbols only: the three effect fetchers' fetchEffect, whose task
 * the host only releases; the requirement peeker's shared holder, read and handed back around
 * a peeker of the host's own; and the model and effect stores' writers, which take a file
 * stream that no slot makes, so that every handle a host can give them is refused. */
#ifndef LOOKKIT_CAPI_TESTS_C_SLOT_CALLS_H_
#define LOOKKIT_CAPI_TESTS_C_SLOT_CALLS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t fetch_tasks;     /* tasks the three fetchEffect slots made (one call each) */
  int32_t peeker_answers;  /* 1: the peeker answered through its holder handed back */
  int32_t peeker_removed;  /* 1: without a peeker the mapper answered nothing */
  int32_t streams_refused; /* writers that gave nothing for a handle that is no file stream */
  int32_t store_untouched; /* 1: neither store holds a file after the refused writes */
  char error[256];         /* the first broken expectation; empty when none */
} lk_c_slot_report;

/* Makes a configuration on |folder|/effects (no network function), calls each slot once and
 * releases everything it was handed. Returns 0 when every call held, else -1 with
 * report->error set. */
int lk_c_slot_calls_run(const char* folder, lk_c_slot_report* report);

#ifdef __cplusplus
}
#endif

#endif /* LOOKKIT_CAPI_TESTS_C_SLOT_CALLS_H_ */
