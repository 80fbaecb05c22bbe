/* The plain-C host: lookkit_api.h and lookkit_symbols only, plus libcurl for its network
 * function and POSIX threads to wait for the platform's callbacks. */
#define _POSIX_C_SOURCE 200809L

#include "lookkit/capi/tests/c_host.h"

#include <curl/curl.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "lookkit_api.h"

/* Short names for the table's handle types. Each is a small struct around one |pinned| pointer,
   passed by value, so copying one does not make another pin to release. */
typedef lookkit_kref_lookhub_NativeLookHub_NativeNetRequest Request;
typedef lookkit_kref_lookhub_NativeLookHub_NativeNetRequest_HeaderMap Header;
typedef lookkit_kref_lookhub_NativeCollectionUtil Util;
typedef lookkit_kref_collections_List List;

/* The request record's twelve slots and its header record's ten, from slot 1538 on, copied
 * once as the lesson hosts do. */
typedef struct {
  /* The members must stay in the table's order, because the whole struct is filled by one memcpy
     and each pointer is called with the signature written here. A swapped pair would still
     compile. */
  const lookkit_KType* (*request_type)(void);
  Request (*request_new)(const char*, int32_t, List);
  List (*get_headers)(Request);
  int32_t (*get_method)(Request);
  const char* (*get_url)(Request);
  const char* (*request_component1)(Request);
  int32_t (*request_component2)(Request);
  List (*request_component3)(Request);
  Request (*request_copy)(Request, const char*, int32_t, List);
  bool (*request_equals)(Request, lookkit_kref_Any);
  int32_t (*request_hash)(Request);
  const char* (*request_text)(Request);
  /* The header record's run begins here, twelve slots after the request's: 1538 + 12 = 1550. */
  const lookkit_KType* (*header_type)(void);
  Header (*header_new)(const char*, const char*);
  const char* (*get_key)(Header);
  const char* (*get_value)(Header);
  const char* (*header_component1)(Header);
  const char* (*header_component2)(Header);
  Header (*header_copy)(Header, const char*, const char*);
  bool (*header_equals)(Header, lookkit_kref_Any);
  int32_t (*header_hash)(Header);
  const char* (*header_text)(Header);
} RequestSlots;

typedef void (*AnySlot)(void);
/* 12 request slots and 10 header slots make 22 pointers. This catches a missing or extra member
   and padding, but not a wrong order. */
_Static_assert(sizeof(RequestSlots) == 22 * sizeof(AnySlot), "22 slots");

/* Counted in slots, not bytes: the copy in lk_c_host_run multiplies it by the size of a pointer,
   so with 8-byte pointers the run starts at byte 12304. */
enum { kRequestSlots = 1538 };

/* The callbacks lookkit hands the network function. */
typedef uint32_t (*BodyCallback)(char* data, uint32_t size, uint32_t count, void* context);
typedef void (*ErrorCallback)(char* message, void* context);

typedef struct {
  /* Guards the fields the callbacks write, and the report while callbacks can still arrive. */
  pthread_mutex_t lock;
  pthread_cond_t changed;
  /* How many operations have ended, well or badly. It only grows, and progress calls do not count,
     so a waiter can ask for "one more than before". */
  int outcomes;
  pthread_t host_thread;
  /* Holds a thread only once |callback_seen| is true; before that it is just zeroed memory and
     must not be compared. */
  pthread_t callback_thread;
  bool callback_seen;
  bool callback_thread_wrong;
  void* list_result; /* the panel's response, handed over by its success callback */
  lk_c_host_report* report;
} Host;

/* Kept in statics because the network and log functions are not given the Host. The counters are
   atomic since those functions need not run on the host's thread. */
static const lookkit_ExportedSymbols* T;
static RequestSlots g_request;
static atomic_int g_network_calls;
static atomic_int g_log_lines;

/* Keeps the first failure and drops later ones, so the report names the cause and not what
   followed from it. It relies on the report having been zeroed at the start of the run. */
static void fail_step(lk_c_host_report* report, const char* what) {
  if (report->error[0] == '\0')
    snprintf(report->error, sizeof report->error, "%s", what);
}

/* A function pointer as the void* the table's callback parameters take. */
static void* word_of(AnySlot function) {
  /* ISO C defines no conversion from a function pointer to void*, so the bytes are copied. This
     needs both to have the same size, as they do on POSIX systems. */
  void* word;
  memcpy(&word, &function, sizeof word);
  return word;
}

static void release(void* pinned) {
  T->helpers.DisposeStablePointer(pinned);
}

/* Copies a text result into |out| and frees it with slot 1. */
static void take_text(const char* text, char* out, size_t size) {
  /* A null text becomes an empty one and a long text is cut to fit. The copy must come before the
     free, and the caller must not use |text| again. */
  snprintf(out, size, "%s", text ? text : "");
  T->helpers.DisposeString(text);
}

/* Every callback notes its thread: all must run on one thread that is not the host's. */
static void note_callback(Host* host) {
  /* Call with the lock held. The first callback sets the thread the later ones are compared with;
     once the wrong flag is set, nothing clears it. */
  pthread_t self = pthread_self();
  if (pthread_equal(self, host->host_thread))
    host->callback_thread_wrong = true;
  if (!host->callback_seen) {
    host->callback_seen = true;
    host->callback_thread = self;
  } else if (!pthread_equal(self, host->callback_thread)) {
    host->callback_thread_wrong = true;
  }
}

/* Ends a callback that has taken the lock, and unlocks it for that callback. It must be the
   callback's last step: the waiting host may go on as soon as the lock is free, and reads what the
   callback stored. */
static void finish_outcome(Host* host) {
  host->outcomes++;
  pthread_cond_broadcast(&host->changed);
  pthread_mutex_unlock(&host->lock);
}

/* Waits until |count| outcomes have arrived; false after a minute without them. */
static bool wait_outcomes(Host* host, int count) {
  /* The deadline is one absolute time on the clock that a default condition variable uses. Because
     it is set once, wakeups that bring no new outcome do not extend the minute. */
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 60;
  pthread_mutex_lock(&host->lock);
  int result = 0;
  while (host->outcomes < count && result != ETIMEDOUT)
    result = pthread_cond_timedwait(&host->changed, &host->lock, &until);
  /* Decided by the count and not by the wait's result, so an outcome that arrives just as the time
     runs out still counts. */
  bool done = host->outcomes >= count;
  pthread_mutex_unlock(&host->lock);
  return done;
}

/* ---- the network, monitor and log functions ---- */

typedef struct {
  /* curl passes a single user pointer to its write function; this pair carries lookkit's callback
     and its context through it. */
  BodyCallback body;
  void* context;
} BodySink;

static size_t write_body(char* data, size_t size, size_t count, void* user) {
  BodySink* sink = user;
  size_t bytes = size * count;
  /* The callback counts in 32 bits. Returning 0 for a larger block tells curl that nothing was
     taken, which ends the transfer with a write error instead of passing on a shortened length. */
  if (bytes > UINT32_MAX)
    return 0;
  /* Passes the block as |bytes| items of size 1, so the count that comes back is in bytes, as curl
     expects. Any other number than |bytes| makes curl stop the transfer. */
  return sink->body(data, 1, (uint32_t)bytes, sink->context);
}

/* The URL as curl takes it: bytes that may not stand in a URL (spaces in a device name, say)
 * percent-encoded. Returns false when it does not fit. */
static bool escape_url(const char* url, char* out, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t n = 0;
  for (const unsigned char* p = (const unsigned char*)url; *p; ++p) {
    /* A percent sign counts as plain, so parts that are already encoded are not encoded twice.
       Bytes from 0x7f up are encoded one at a time, and reading them as unsigned keeps the two
       table lookups below in range. */
    bool plain = *p > 0x20 && *p < 0x7f && strchr("\"<>\\^`{|}", *p) == NULL;
    /* The comparison keeps one byte free for the terminator: with a size of 4, one encoded byte (3
       characters) still fits and a second does not. On false, |out| is left unterminated and must
       not be read. */
    if (n + (plain ? 1 : 3) >= size)
      return false;
    if (plain) {
      out[n++] = (char)*p;
    } else {
      out[n++] = '%';
      /* High half first, then low: a space is 0x20 and becomes "%20", so "MI 8" turns into
         "MI%208". */
      out[n++] = kHex[*p >> 4];
      out[n++] = kHex[*p & 15];
    }
  }
  out[n] = '\0';
  return true;
}

/* Turns the request's header records into curl's list of "key: value" lines. Gives NULL when the
   request has no header list or an empty one; otherwise the caller frees the result, and only
   after the transfer. */
static struct curl_slist* header_lines(Request request) {
  const lookkit_ExportedSymbols* t = T;
  List list = g_request.get_headers(request);
  if (!list.pinned)
    return NULL;
  Util util = t->lookhub_NativeCollectionUtil._instance();
  struct curl_slist* lines = NULL;
  int32_t size = t->lookhub_NativeCollectionUtil.getListSize(util, list);
  for (int32_t i = 0; i < size; ++i) {
    lookkit_kref_Any item = t->lookhub_NativeCollectionUtil.getListItem(util, i, list);
    Header header = {item.pinned};
    char key[256], value[1024], line[1300];
    take_text(g_request.get_key(header), key, sizeof key);
    take_text(g_request.get_value(header), value, sizeof value);
    /* Sized for the longest cut texts: 255 + 2 + 1023 characters and the terminator make 1281,
       within the 1300 of |line|. curl's append copies the line, so the buffer can be used again in
       the next round. */
    snprintf(line, sizeof line, "%s: %s", key, value);
    lines = curl_slist_append(lines, line);
    release(item.pinned);
  }
  release(util.pinned);
  release(list.pinned);
  return lines;
}

/* The function lookkit calls for each request. It runs the transfer to its end before returning,
   hands the body over piece by piece through |body|, reports a failure through |error|, and
   returns the HTTP status, or 0 when there was no response. It does not release the request's
   handle. */
static int32_t network(void* pinned_request,
                       BodyCallback body,
                       void* body_context,
                       ErrorCallback error,
                       void* error_context) {
  atomic_fetch_add(&g_network_calls, 1);
  Request request = {pinned_request};
  /* Each byte grows to three at most, so the 2047 characters that |url| can hold need 6141 bytes
     and a terminator, which |escaped| has room for. */
  char url[2048], escaped[6144];
  take_text(g_request.get_url(request), url, sizeof url);
  CURL* curl = curl_easy_init();
  if (!curl || url[0] == '\0' || !escape_url(url, escaped, sizeof escaped)) {
    /* An array and not a literal, because the callback takes a writable char pointer. */
    char message[] = "no request";
    error(message, error_context);
    if (curl)
      curl_easy_cleanup(curl);
    return 0;
  }
  /* Can live on the stack because curl_easy_perform returns only after the last write callback. */
  BodySink sink = {body, body_context};
  /* Starts empty so that the check after the transfer can tell whether curl wrote a description;
     if not, the general text for the result code is used. */
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, escaped);
  if (g_request.get_method(request) != 0)
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  /* Keeps curl from using signals for its timeouts, which would be unsuitable in a process with
     several threads. */
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  /* curl keeps the pointer and does not copy the list, so it is freed only after the transfer,
     next to the cleanup. */
  struct curl_slist* headers = header_lines(request);
  if (headers)
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  /* Stays 0 if no response line arrived. A transfer that broke off in the body can still have a
     status, so a failure is told by the error callback and not by this number. */
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    if (message[0] == '\0')
      snprintf(message, sizeof message, "%s", curl_easy_strerror(result));
    error(message, error_context);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return (int32_t)status;
}

static void monitor(const char* service, int32_t status, const char* json) {
  (void)service;
  (void)status;
  (void)json;
}

static void log_line(const char* tag, const char* message) {
  (void)tag;
  (void)message;
  atomic_fetch_add(&g_log_lines, 1);
}

/* ---- the platform's callbacks ---- */

static void on_list(void* result, void* ctx1, void* ctx2) {
  /* The first context is the Host that lk_c_host_run passed with the callback. The lock taken
     below is given back by finish_outcome. */
  Host* host = ctx1;
  (void)ctx2;
  pthread_mutex_lock(&host->lock);
  note_callback(host);
  host->list_result = result; /* released by the host once it has walked the list */
  finish_outcome(host);
}

/* The failure twin of on_list. It leaves |list_result| null, so the host is woken but skips the
   downloads. Both handles belong to this callback and are released here, after the message has
   been copied out. */
static void on_list_failure(void* partial, void* failure, void* ctx1, void* ctx2) {
  Host* host = ctx1;
  (void)ctx2;
  pthread_mutex_lock(&host->lock);
  note_callback(host);
  lookkit_kref_lookhub_model_ExceptionResult record = {failure};
  char message[200];
  take_text(T->lookhub_model_ExceptionResult.get_msg(record), message, sizeof message);
  char step[256];
  snprintf(step, sizeof step, "the panel's list failed: %s", message);
  fail_step(host->report, step);
  release(partial);
  release(failure);
  finish_outcome(host);
}

static void on_effect(void* result, void* ctx1, void* ctx2) {
  Host* host = ctx1;
  (void)ctx2;
  pthread_mutex_lock(&host->lock);
  note_callback(host);
  lookkit_kref_lookhub_model_Effect effect = {result};
  char path[1024];
  take_text(T->lookhub_model_Effect.get_unzipPath(effect), path, sizeof path);
  struct stat info;
  /* A success callback alone is not enough: the effect counts as downloaded only if its unzip path
     names an existing folder. If not, the run is marked as failed, but the outcome still counts
     and the host does not wait in vain. */
  if (path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode))
    host->report->downloaded++;
  else
    fail_step(host->report, "a downloaded effect's unzip folder is missing");
  release(result);
  finish_outcome(host);
}

/* Unlocks by itself instead of calling finish_outcome, since progress is not an outcome: counting
   it would end the host's wait before the download is done. */
static void on_progress(double fraction, void* ctx) {
  Host* host = ctx;
  pthread_mutex_lock(&host->lock);
  note_callback(host);
  host->report->progress_calls++;
  host->report->last_progress = fraction;
  pthread_mutex_unlock(&host->lock);
}

static void on_effect_failure(void* partial, void* failure, void* ctx1, void* ctx2) {
  Host* host = ctx1;
  (void)ctx2;
  pthread_mutex_lock(&host->lock);
  note_callback(host);
  lookkit_kref_lookhub_model_ExceptionResult record = {failure};
  /* A failed download is counted and described but is not a failed step, so the run can still
     return 0 and the caller judges by |failed|. The code and message are those of the latest
     failure. */
  host->report->failed++;
  host->report->failure_code = T->lookhub_model_ExceptionResult.get_errorCode(record);
  take_text(T->lookhub_model_ExceptionResult.get_msg(record), host->report->failure_message,
            sizeof host->report->failure_message);
  release(partial);
  release(failure);
  finish_outcome(host);
}

/* ---- a request record and its copy ---- */

/* Copies a request as POST to another URL through the copied run's copy slot: the copy holds
 * the given URL, method and headers, and the original keeps its own. */
static void check_request_copy(lk_c_host_report* report) {
  /* A null list handle, meaning no headers. The copy gets it too, so its getter must give a null
     handle back. */
  List none = {NULL};
  Request original = g_request.request_new("http://127.0.0.1/get", 0, none);
  Request copy = g_request.request_copy(original, "http://127.0.0.1/post", 1, none);
  char url[64], original_url[64];
  take_text(g_request.get_url(copy), url, sizeof url);
  take_text(g_request.get_url(original), original_url, sizeof original_url);
  List headers = g_request.get_headers(copy);
  /* The copy is checked first, then the original, which must still have its URL and method 0. The
     two differ in both, so they must not compare equal either. */
  if (!copy.pinned || strcmp(url, "http://127.0.0.1/post") != 0 ||
      g_request.get_method(copy) != 1 || headers.pinned != NULL)
    fail_step(report, "the request's copy does not hold the given url, method and headers");
  else if (strcmp(original_url, "http://127.0.0.1/get") != 0 ||
           g_request.get_method(original) != 0 ||
           g_request.request_equals(copy, (lookkit_kref_Any){original.pinned}))
    fail_step(report, "copying a request changed the original");
  else
    report->request_copied = 1;
  release(headers.pinned);
  release(copy.pinned);
  release(original.pinned);
}

/* ---- the sequence ---- */

typedef lookkit_kref_lookhub_EffectConfig_Builder Builder;

/* The builder functions return new handles of the same builder, which the host drops. */
static void drop(Builder same) {
  release(same.pinned);
}

/* Builds the configuration the run uses and returns its handle, which the caller releases. |b|
   stays the one working handle throughout, and what each setter returns is dropped at once. */
static lookkit_kref_lookhub_EffectConfig build_config(const char* host, const char* effect_dir) {
  const lookkit_ExportedSymbols* t = T;
  Builder b = t->lookhub_EffectConfig_Builder.Builder();
  drop(t->lookhub_EffectConfig_Builder.accessKey(b, "c-host-key"));
  drop(t->lookhub_EffectConfig_Builder.channel(b, "local_test"));
  drop(t->lookhub_EffectConfig_Builder.sdkVersion(b, "1.0"));
  drop(t->lookhub_EffectConfig_Builder.appVersion(b, "1.0.0"));
  drop(t->lookhub_EffectConfig_Builder.platform(b, "android"));
  drop(t->lookhub_EffectConfig_Builder.deviceType(b, "MI 8"));
  drop(t->lookhub_EffectConfig_Builder.deviceId(b, "0"));
  drop(t->lookhub_EffectConfig_Builder.effectDir(b, effect_dir));
  drop(t->lookhub_EffectConfig_Builder.hosts(b, host));
  drop(t->lookhub_EffectConfig_Builder.appID(b, "0"));
  drop(t->lookhub_EffectConfig_Builder.retryCount(b, 1));

  lookkit_kref_lookhub_NativePlatformUtil util = t->lookhub_NativePlatformUtil._instance();
  lookkit_kref_lookhub_bridge_jsonconverter_IJsonConverter converter =
      t->lookhub_NativePlatformUtil.constructDefaultJsonConverter(util);
  drop(t->lookhub_EffectConfig_Builder.jsonConverter(b, converter));
  /* The host gives up its own pin as soon as the builder has been handed the object; the same goes
     for the two enum entries below. */
  release(converter.pinned);
  release(util.pinned);

  lookkit_kref_lookhub_EffectConfig_ModelFileEnv env = t->lookhub_EffectConfig_ModelFileEnv.TEST();
  drop(t->lookhub_EffectConfig_Builder.modelFileEnv(b, env));
  release(env.pinned);
  lookkit_kref_lookhub_model_algorithm_FetchModelType type =
      t->lookhub_model_algorithm_FetchModelType.ORIGIN();
  drop(t->lookhub_EffectConfig_Builder.modelType(b, type));
  release(type.pinned);

  lookkit_kref_lookhub_EffectConfig config = t->lookhub_EffectConfig_Builder.build(b);
  release(b.pinned);
  return config;
}

/* Downloads every effect of the list; false when a download's outcome never came. */
static bool fetch_listed(Host* host, lookkit_kref_lookhub_NativeLookHub platform, List effects) {
  const lookkit_ExportedSymbols* t = T;
  lk_c_host_report* report = host->report;
  Util util = t->lookhub_NativeCollectionUtil._instance();
  /* Counts all items of the list, while |effects| counts only those that pass the type check
     below, so the two can differ. */
  report->listed = t->lookhub_NativeCollectionUtil.getListSize(util, effects);
  const lookkit_KType* effect_type = t->lookhub_model_Effect._type();
  bool ok = true;
  for (int32_t i = 0; i < report->listed && ok; ++i) {
    lookkit_kref_Any item = t->lookhub_NativeCollectionUtil.getListItem(util, i, effects);
    if (t->helpers.IsInstance(item.pinned, effect_type)) {
      report->effects++;
      lookkit_kref_lookhub_model_Effect effect = {item.pinned};
      pthread_mutex_lock(&host->lock);
      /* Read before the download starts, so the wait is for exactly one more outcome. After the
         list has arrived the count is 1, and the first effect waits for 2. This works because only
         one download runs at a time. */
      int before = host->outcomes;
      pthread_mutex_unlock(&host->lock);
      /* Each callback is followed by its own context: the effect and failure callbacks take two,
         of which the second is unused, and the progress callback takes one. */
      t->lookhub_NativeLookHub.fetchEffect(platform, effect, word_of((AnySlot)on_effect), host,
                                           NULL, word_of((AnySlot)on_progress), host,
                                           word_of((AnySlot)on_effect_failure), host, NULL);
      ok = wait_outcomes(host, before + 1);
      /* Asked after a failed download too, since a failure is also an outcome, so |ready| is
         counted apart from |downloaded|. */
      if (ok && t->lookhub_NativeLookHub.isEffectReady(platform, effect))
        report->ready++;
    }
    release(item.pinned);
  }
  release(util.pinned);
  return ok;
}

int lk_c_host_run(const char* host_url,
                  const char* effect_dir,
                  const char* panel,
                  lk_c_host_report* report) {
  /* Must come before anything that can fail: fail_step writes only while the error text is empty. */
  memset(report, 0, sizeof *report);
  T = lookkit_symbols();
  memcpy(&g_request, (const char*)T + kRequestSlots * sizeof(AnySlot), sizeof g_request);
  /* Statics outlive a run, so a second run in the same process would otherwise start from the
     first one's counts. */
  atomic_store(&g_network_calls, 0);
  atomic_store(&g_log_lines, 0);

  /* Lives on this stack frame, and the callbacks get its address as their context, so it must
     outlast the platform's last callback. */
  Host host;
  memset(&host, 0, sizeof host);
  pthread_mutex_init(&host.lock, NULL);
  pthread_cond_init(&host.changed, NULL);
  /* Set before the platform exists, so no callback can compare its thread with an unset one. */
  host.host_thread = pthread_self();
  host.report = report;
  check_request_copy(report);

  lookkit_kref_lookhub_EffectConfig config = build_config(host_url, effect_dir);
  const lookkit_ExportedSymbols* t = T;
  lookkit_kref_lookhub_NativeLookHub platform = t->lookhub_NativeLookHub.NativeLookHub(config);
  /* The three functions are set before the first fetch, so that the list's own request already
     goes through the host's network function and is counted. */
  t->lookhub_NativeLookHub.setMonitorReport(platform, word_of((AnySlot)monitor));
  t->lookhub_NativeLookHub.setNetworkClient(platform, word_of((AnySlot)network));
  t->lookhub_NativeLookHub.setPlatformLogger(platform, word_of((AnySlot)log_line));

  t->lookhub_NativeLookHub.uniformFetchEffectList(platform, panel, false, word_of((AnySlot)on_list),
                                                  &host, NULL, word_of((AnySlot)on_list_failure),
                                                  &host, NULL);
  if (!wait_outcomes(&host, 1)) {
    fail_step(report, "the panel's list never came");
  } else if (host.list_result) {
    /* The response's handle is held until the downloads are over, then released after the list
       taken from it. */
    lookkit_kref_lookhub_model_EffectChannelResponse response = {host.list_result};
    List effects = t->lookhub_model_EffectChannelResponse.get_all_category_effects(response);
    if (!fetch_listed(&host, platform, effects))
      fail_step(report, "a download's outcome never came");
    release(effects.pinned);
    release(host.list_result);
  }

  /* Comes before the handle's release and before the mutex and the condition variable are
     destroyed, since callbacks use both through the Host. */
  t->lookhub_NativeLookHub.destroy(platform);
  release(platform.pinned);
  release(config.pinned);

  pthread_mutex_lock(&host.lock);
  /* False as well when no callback arrived at all, so a silent run does not pass as one that kept
     to a single thread. */
  report->one_callback_thread = host.callback_seen && !host.callback_thread_wrong;
  pthread_mutex_unlock(&host.lock);
  report->network_calls = atomic_load(&g_network_calls);
  report->log_lines = atomic_load(&g_log_lines);
  pthread_cond_destroy(&host.changed);
  pthread_mutex_destroy(&host.lock);
  return report->error[0] == '\0' ? 0 : -1;
}
