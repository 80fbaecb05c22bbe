/* The slot calls of c_slot_calls.h: lookkit_api.h and lookkit_symbols only, plus POSIX to
 * look into the folders the stores use. */
#define _POSIX_C_SOURCE 200809L

#include "lookkit/capi/tests/c_slot_calls.h"

#include <dirent.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lookkit_api.h"

/* Calls a few table slots from C and records in a report which calls held. lk_c_slot_calls_run
   fetches the table into T, makes one configuration, effect, resource manager and model cache, and
   lends them to the steps fetch_tasks, peeker_holder and refused_writes. Each step releases the
   handles it obtained itself and leaves the borrowed ones to the entry point, which releases those
   last. The helpers that call slots read T, so it has to be set before they run. A failed step
   does not stop the next one. */
typedef lookkit_kref_collections_List List;
typedef lookkit_kref_lookhub_NativeCollectionUtil Util;
typedef lookkit_kref_lookhub_EffectConfig Config;
typedef lookkit_kref_lookhub_model_Effect Effect;
typedef lookkit_kref_lookhub_task_SyncTask Task;
typedef lookkit_kref_lookhub_cache_AlgorithmModelCache ModelCache;
typedef void (*AnySlot)(void);

static const lookkit_ExportedSymbols* T;

/* Keeps the first message only: once error[0] is set, later failures leave it alone. This relies
   on the report having been zeroed before the first step. */
static void fail_call(lk_c_slot_report* report, const char* what) {
  if (report->error[0] == '\0')
    snprintf(report->error, sizeof report->error, "%s", what);
}

/* Callers pass handles unchecked, null ones included: refused_writes releases stored.pinned, which
   is null on the expected path. */
static void release(void* pinned) {
  T->helpers.DisposeStablePointer(pinned);
}

/* A function pointer as the void* the table's callback parameters take. */
static void* word_of(AnySlot function) {
  void* word;
  /* The bytes are copied because ISO C defines no cast from a function pointer to void *. The copy
     is whole only where both have the same size, as on POSIX platforms. */
  memcpy(&word, &function, sizeof word);
  return word;
}

static Config make_config(const char* effect_dir) {
  lookkit_kref_lookhub_EffectConfig_Builder b = T->lookhub_EffectConfig_Builder.Builder();
  /* The setter returns a handle of its own, which is released at once, while b stays usable until
     build has run. */
  release(T->lookhub_EffectConfig_Builder.effectDir(b, effect_dir).pinned);
  Config config = T->lookhub_EffectConfig_Builder.build(b);
  release(b.pinned);
  return config;
}

/* An effect made from a platform effect record, the one record a host builds in few calls. */
static Effect make_effect(void) {
  lookkit_kref_lookhub_model_PlatformEffect record =
      T->lookhub_model_PlatformEffect.PlatformEffect_2("c-slot", NULL, "c-slot-file", "icon",
                                                       (List){NULL}, "hint", (List){NULL});
  Effect effect = T->lookhub_model_PlatformEffect.toEffect(record, (List){NULL});
  release(record.pinned);
  return effect;
}

/* ---- the effect fetchers: each fetchEffect makes a task, not started, that the host only
 * releases ---- */

static void fetch_tasks(Config config,
                        Effect effect,
                        lookkit_kref_lookhub_algorithm_BuiltInResourceManager built_in,
                        ModelCache cache,
                        lk_c_slot_report* report) {
  const lookkit_ExportedSymbols* t = T;
  lookkit_kref_lookhub_bridge_EffectFetcherArguments arguments =
      t->lookhub_bridge_EffectFetcherArguments.EffectFetcherArguments(effect, (List){NULL}, NULL);
  lookkit_kref_lookhub_bridge_EffectFetcherImpl plain =
      t->lookhub_bridge_EffectFetcherImpl.EffectFetcherImpl(config);
  lookkit_kref_lookhub_algorithm_AlgorithmEffectFetcher with_models =
      t->lookhub_algorithm_AlgorithmEffectFetcher.AlgorithmEffectFetcher(
          config, (lookkit_kref_lookhub_task_ModelConfigArbiter){NULL}, built_in, cache);

  /* plain is called through two slots: the EffectFetcher one, with its handle rewrapped in that
     type, and the one of its own class. Rewrapping copies the pointer and adds no reference, so
     plain.pinned is released only once below. */
  Task tasks[3] = {
      t->lookhub_algorithm_AlgorithmEffectFetcher.fetchEffect(with_models, arguments),
      t->lookhub_bridge_EffectFetcher.fetchEffect(
          (lookkit_kref_lookhub_bridge_EffectFetcher){plain.pinned}, arguments),
      t->lookhub_bridge_EffectFetcherImpl.fetchEffect(plain, arguments),
  };
  /* A null task is not counted and sets the error, but the loop goes on so that the remaining
     tasks are still released. */
  for (int i = 0; i < 3; ++i) {
    if (tasks[i].pinned)
      report->fetch_tasks++;
    else
      fail_call(report, "a fetchEffect slot made no task");
    release(tasks[i].pinned);
  }
  void* made[] = {arguments.pinned, plain.pinned, with_models.pinned};
  for (size_t i = 0; i < sizeof made / sizeof made[0]; ++i)
    release(made[i]);
}

/* ---- the requirement peeker's holder ---- */

/* The host's peeker: each requirement needs the model "<requirement>_model". */
static int32_t peek(const char** requirements, int32_t count, char*** names, int32_t* name_count) {
  /* One element more than count, so that a count of 0 still asks for memory: calloc may answer a
     zero size with null, which would be taken for a failure below. */
  char** out = calloc((size_t)count + 1, sizeof *out);
  if (!out)
    return -1;
  for (int32_t i = 0; i < count; ++i) {
    /* sizeof "_model" is 7 because it counts the terminating zero, so "face" gets 4 + 7 = 11
       bytes, exactly what "face_model" needs. */
    size_t size = strlen(requirements[i]) + sizeof "_model";
    /* A failed malloc leaves a null entry and the count unchanged; free_names can still take such
       an array, since free accepts null. */
    out[i] = malloc(size);
    if (out[i])
      snprintf(out[i], size, "%s_model", requirements[i]);
  }
  *names = out;
  *name_count = count;
  return 0;
}

/* Undoes the allocations of peek, the strings first because their pointers live in the array. The
   two functions are registered as a pair. */
static void free_names(char** names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    free(names[i]);
  free(names);
}

/* The mapper's answer for the one requirement "face": its first name, or "" for none. */
static void peek_face(lookkit_kref_lookhub_algorithm_RequirementResourceMapper mapper,
                      char* out,
                      size_t size) {
  const lookkit_ExportedSymbols* t = T;
  Util util = t->lookhub_NativeCollectionUtil._instance();
  List requirements = t->lookhub_NativeCollectionUtil.constructArrayList(util);
  t->lookhub_NativeCollectionUtil.addToArrayList(util, "face", requirements);
  List names = t->lookhub_algorithm_RequirementResourceMapper.peekResourcesNeededByRequirements(
      mapper, requirements);
  const char* first = t->lookhub_NativeCollectionUtil.getStringListItem(util, 0, names);
  snprintf(out, size, "%s", first ? first : "");
  /* Only after the copy above, as first may not be read once it is disposed. */
  t->helpers.DisposeString(first);
  release(names.pinned);
  release(requirements.pinned);
  release(util.pinned);
}

/* The holder read and handed back, and a handle of another kind handed to the setter: the
 * host's peeker still answers. Then the peeker is removed again. */
static void peeker_holder(lk_c_slot_report* report) {
  const lookkit_ExportedSymbols* t = T;
  /* The peeker is installed through the manager, while its holder is read and set through the
     mapper, so both handles are needed. */
  lookkit_kref_lookhub_algorithm_AlgorithmResourceManager manager =
      t->lookhub_algorithm_AlgorithmResourceManager._instance();
  lookkit_kref_lookhub_algorithm_RequirementResourceMapper mapper =
      t->lookhub_algorithm_RequirementResourceMapper._instance();
  t->lookhub_algorithm_AlgorithmResourceManager.setEffectRequirementsPeeker(
      manager, word_of((AnySlot)peek), word_of((AnySlot)free_names));

  lookkit_kref_tessel_foundation_concurrent_SharedReference holder =
      t->lookhub_algorithm_RequirementResourceMapper.get_nativePeeker(mapper);
  if (!holder.pinned)
    fail_call(report, "the peeker's holder was not handed out");
  t->lookhub_algorithm_RequirementResourceMapper.set_nativePeeker(
      mapper, (lookkit_kref_tessel_foundation_concurrent_SharedReference){mapper.pinned});
  /* The real holder goes in after the handle of the wrong kind, so the answer below is read with
     the real one handed back last. */
  t->lookhub_algorithm_RequirementResourceMapper.set_nativePeeker(mapper, holder);
  char answer[64];
  peek_face(mapper, answer, sizeof answer);
  if (strcmp(answer, "face_model") == 0)
    report->peeker_answers = 1;
  else
    fail_call(report, "the peeker no longer answers after its holder came back");

  /* Null for both functions uninstalls the pair. The same mapper is then asked again, and the
     empty text that peek_face gives for no name shows the removal. */
  t->lookhub_algorithm_AlgorithmResourceManager.setEffectRequirementsPeeker(manager, NULL, NULL);
  peek_face(mapper, answer, sizeof answer);
  if (answer[0] == '\0')
    report->peeker_removed = 1;
  else
    fail_call(report, "a removed peeker still answers");
  release(holder.pinned);
  release(mapper.pinned);
  release(manager.pinned);
}

/* ---- the store writers ---- */

/* Whether |folder| holds an entry whose name ends in |suffix|. */
static bool holds_entry(const char* folder, const char* suffix) {
  /* A folder that cannot be opened, such as one never created, counts as holding no entry. */
  DIR* dir = opendir(folder);
  if (!dir)
    return false;
  bool found = false;
  size_t n = strlen(suffix);
  for (struct dirent* entry = readdir(dir); entry && !found; entry = readdir(dir)) {
    size_t size = strlen(entry->d_name);
    /* The length test comes first because size - n would wrap round for a name shorter than the
       suffix. For "ab_zip" and "_zip", 6 - 4 compares from offset 2. */
    found = size >= n && strcmp(entry->d_name + size - n, suffix) == 0;
  }
  closedir(dir);
  return found;
}

/* No slot makes a file stream, so a host can hand each writer only a handle of another kind,
 * which it refuses: nothing is written and no path comes back. */
static void refused_writes(Config config,
                           Effect effect,
                           ModelCache cache,
                           const char* effect_dir,
                           lk_c_slot_report* report) {
  const lookkit_ExportedSymbols* t = T;
  lookkit_kref_lookhub_model_algorithm_ModelInfo info =
      t->lookhub_model_algorithm_ModelInfo.ModelInfo_2(
          "hand", "", "1.0", (lookkit_kref_lookhub_model_algorithm_ExtendedUrlModel){NULL}, 1, 0,
          0);
  lookkit_kref_lookhub_model_algorithm_FetchModelType origin =
      t->lookhub_model_algorithm_FetchModelType.ORIGIN();
  /* info serves twice: as the model to write and, rewrapped, as the handle that is no stream. The
     effect's handle plays the same double part in writeEffectZip. */
  const char* model_path = t->lookhub_cache_AlgorithmModelCache.writeModel(
      cache, origin, info, (lookkit_kref_tessel_foundation_io_file_FileInputStream){info.pinned});

  lookkit_kref_lookhub_cache_EffectDiskLruCache store =
      t->lookhub_cache_EffectDiskLruCache.EffectDiskLruCache(config);
  const char* archive_path = t->lookhub_cache_EffectDiskLruCache.writeEffectZip(
      store, effect, (lookkit_kref_tessel_foundation_io_file_FileInputStream){effect.pinned},
      "d41d8cd98f00b204e9800998ecf8427e", 0, (lookkit_kref_Function2){NULL});

  /* Each comparison gives 1 or 0, so the sum is 2 only when both writers returned null. */
  report->streams_refused = (model_path == NULL) + (archive_path == NULL);
  if (report->streams_refused != 2)
    fail_call(report, "a store writer took a handle that is no file stream");
  lookkit_kref_lookhub_model_LocalModelInfo stored =
      t->lookhub_cache_AlgorithmModelCache.getLocalModelInfoByName(cache, "hand");
  /* The model store is checked through its own lookup by the name given to info, the effect store
     by looking in its folder for a name ending in "_zip". */
  if (stored.pinned == NULL && !holds_entry(effect_dir, "_zip"))
    report->store_untouched = 1;
  else
    fail_call(report, "a refused write left a file in its store");
  t->helpers.DisposeString(model_path);
  t->helpers.DisposeString(archive_path);
  void* made[] = {info.pinned, origin.pinned, store.pinned, stored.pinned};
  for (size_t i = 0; i < sizeof made / sizeof made[0]; ++i)
    release(made[i]);
}

int lk_c_slot_calls_run(const char* folder, lk_c_slot_report* report) {
  memset(report, 0, sizeof *report);
  T = lookkit_symbols();
  char effect_dir[1024], models[1024];
  /* snprintf cuts a path longer than 1023 characters, so |folder| has to leave room for the
     suffix. */
  snprintf(effect_dir, sizeof effect_dir, "%s/effects", folder);
  snprintf(models, sizeof models, "%s/models", folder);
  Config config = make_config(effect_dir);
  Effect effect = make_effect();
  lookkit_kref_lookhub_algorithm_BuiltInResourceManager built_in =
      T->lookhub_algorithm_BuiltInResourceManager.BuiltInResourceManager_2((lookkit_kref_Any){NULL},
                                                                           NULL);
  ModelCache cache = T->lookhub_cache_AlgorithmModelCache.AlgorithmModelCache(models, 0, built_in);
  /* Without these handles the steps have nothing to work on and are skipped, but control still
     reaches the releases below. */
  if (!config.pinned || !effect.pinned || !cache.pinned) {
    fail_call(report, "no configuration, effect or model store to call the slots with");
  } else {
    fetch_tasks(config, effect, built_in, cache, report);
    peeker_holder(report);
    refused_writes(config, effect, cache, effect_dir, report);
  }
  /* Released in the reverse order of their making, so the cache goes before the manager it was
     built with. */
  void* made[] = {cache.pinned, built_in.pinned, effect.pinned, config.pinned};
  for (size_t i = 0; i < sizeof made / sizeof made[0]; ++i)
    release(made[i]);
  return report->error[0] == '\0' ? 0 : -1;
}
