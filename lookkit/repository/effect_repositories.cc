/*
 * Turns list, effect and tag requests into tasks, each tied by a task id to the listener that
 * hears its result. The list and effect repositories hold only the configuration: they register
 * the listener, choose a cache or network task and commit it. The tag repository also keeps a
 * table of tag times in memory. While that table does not exist, a tag request commits a read
 * whose listener carries the request's arguments; when the read ends, this continuation installs
 * the table and resumes or ends the request. Once the table exists, requests use it directly.
 */
#include "lookkit/repository/effect_repositories.h"

#include "lookkit/exec/base_task.h"
#include "lookkit/repository/repository_tasks.h"
#include "lookkit/storage/util/value_convert_util.h"
#include "lookkit/task/download_effect_list_by_ids_task.h"
#include "lookkit/task/download_effect_task.h"
#include "lookkit/task/fetch_category_effect_task.h"
#include "lookkit/task/fetch_downloaded_effect_list_task.h"
#include "lookkit/task/fetch_panel_effect_list_cache_task.h"
#include "lookkit/task/fetch_panel_effect_list_task.h"
#include "lookkit/task/fetch_panel_info_task.h"
#include "lookkit/task/update_tag_tasks.h"

namespace lookhub::repository {

using task::BaseTask;
using TagTable = std::shared_ptr<std::map<std::string, std::string>>;

std::string EffectListRepository::fetchPanelEffectList(const std::string& panel,
                                                       bool fromCache,
                                                       std::shared_ptr<StringMap> extraParams,
                                                       ChannelListener listener) {
  // Registration comes first because the task carries the id under which its listener is looked
  // up. If the task were committed before that, a quick one could finish with no listener stored.
  // The other fetches keep the same order.
  const std::string id = registerListener(*config_, listener);
  if (fromCache)
    commitTask(*config_, std::make_shared<task::FetchPanelEffectListCacheTask>(config_, panel, id));
  else
    commitTask(*config_, std::make_shared<task::FetchPanelEffectListTask>(
                             config_, panel, std::move(extraParams), id));
  return id;
}

std::string EffectListRepository::fetchDownloadedEffectList(const std::optional<std::string>& panel,
                                                            ChannelListener listener) {
  const std::string id = registerListener(*config_, listener);
  commitTask(*config_, std::make_shared<task::FetchDownloadedEffectListTask>(config_, panel, id));
  return id;
}

std::string EffectListRepository::fetchPanelInfo(const std::string& panel,
                                                 bool withCategoryEffects,
                                                 const std::optional<std::string>& category,
                                                 int32_t count,
                                                 int32_t cursor,
                                                 bool fromCache,
                                                 std::shared_ptr<StringMap> extraParams,
                                                 PanelInfoListener listener) {
  const std::string id = registerListener(*config_, listener);
  // The two tasks take the same values in different orders: the cache task has the id third and
  // withCategoryEffects last, the network task the reverse. Since bool and integers convert to
  // each other silently, swapped arguments can still compile.
  if (fromCache)
    commitTask(*config_, std::make_shared<task::FetchPanelInfoCacheTask>(
                             config_, panel, id, category, count, cursor, withCategoryEffects));
  else
    commitTask(*config_, std::make_shared<task::FetchPanelInfoTask>(
                             config_, panel, withCategoryEffects, category, count, cursor,
                             std::move(extraParams), id));
  return id;
}

std::string EffectListRepository::fetchCategoryEffect(const std::string& panel,
                                                      const std::optional<std::string>& category,
                                                      int32_t count,
                                                      int32_t cursor,
                                                      int32_t sortingPosition,
                                                      const std::optional<std::string>& version,
                                                      bool fromCache,
                                                      std::shared_ptr<StringMap> extraParams,
                                                      CategoryPageListener listener) {
  const std::string id = registerListener(*config_, listener);
  // Filled by position, and count, cursor and sortingPosition are all int32_t, so their order here
  // must match the fields of CategoryPage. Both tasks get the same page; only the network task
  // also gets the version.
  task::CategoryPage page{panel, category, count, cursor, sortingPosition};
  if (fromCache)
    commitTask(*config_, std::make_shared<task::FetchCategoryEffectCacheTask>(config_, page, id));
  else
    commitTask(*config_, std::make_shared<task::FetchCategoryEffectTask>(
                             config_, page, version, std::move(extraParams), id));
  return id;
}

std::string EffectRepository::fetchEffect(
    std::shared_ptr<model::Effect> effect,
    bool fromCache,
    std::shared_ptr<listener::IFetchEffectListener> listener) {
  const std::string id = registerListener(*config_, listener);
  if (fromCache)
    commitTask(*config_, std::make_shared<task::FetchEffectFromCacheTask>(config_, effect, id));
  else
    commitTask(*config_, std::make_shared<task::DownloadEffectTask>(effect, config_, id));
  return id;
}

std::string EffectRepository::fetchEffectListById(
    std::shared_ptr<std::vector<std::string>> effectIds,
    std::shared_ptr<StringMap> extraParams,
    EffectListListener listener) {
  const std::string id = registerListener(*config_, listener);
  // commitTask checks for a manager too; testing here as well avoids building a task that would be
  // dropped. The id is returned in either case.
  if (config_->get_taskManager()) {
    commitTask(*config_, std::make_shared<task::DownloadEffectListByIdsTask>(
                             config_, std::move(effectIds), std::move(extraParams), id));
  }
  return id;
}

// Continues an updateTag once the table is read: writes the tag, or ends the request.
class UserEffectRepository::ReadForUpdate : public listener::ILookHubBaseListener<TagTable> {
 public:
  ReadForUpdate(std::shared_ptr<UserEffectRepository> repository,
                std::string tagId,
                std::string updateTime,
                std::shared_ptr<listener::IUpdateTagListener> listener)
      : repository_(std::move(repository)),
        tagId_(std::move(tagId)),
        updateTime_(std::move(updateTime)),
        listener_(std::move(listener)) {}
  void onSuccess(TagTable table) override {
    // The table must be installed before the write is requested, because requestWriteTask ends the
    // request without recording anything when it finds no table.
    repository_->ensureTable(table);
    // The write needs an id of its own, as the read's id belongs to this continuation.
    // WriteListener is then stored under the new one.
    repository_->requestWriteTask(newTaskId(), tagId_, updateTime_, listener_);
  }
  void onFail(TagTable, std::shared_ptr<model::ExceptionResult>) override {
    // A failed read still installs an empty table, so later calls see hasTagTable() as true and do
    // not read again. This request's own time is not recorded.
    repository_->ensureTable(nullptr);
    if (listener_)
      listener_->onFinally();
  }

 private:
  std::shared_ptr<UserEffectRepository> repository_;
  std::string tagId_, updateTime_;
  std::shared_ptr<listener::IUpdateTagListener> listener_;
};

// Continues an isTagUpdated once the table is read; an unreadable table answers true.
class UserEffectRepository::ReadForCheck : public listener::ILookHubBaseListener<TagTable> {
 public:
  ReadForCheck(std::shared_ptr<UserEffectRepository> repository,
               std::string tagId,
               std::string updateTime,
               BoolListener listener)
      : repository_(std::move(repository)),
        tagId_(std::move(tagId)),
        updateTime_(std::move(updateTime)),
        listener_(std::move(listener)) {}
  void onSuccess(TagTable table) override {
    repository_->ensureTable(table);
    repository_->checkedTagInHashMap(tagId_, updateTime_, listener_);
  }
  void onFail(TagTable, std::shared_ptr<model::ExceptionResult>) override {
    // Leaves an empty table behind, as a failed read for an update does. Later checks then find no
    // time for the tag and also answer true, until updateTag records one.
    repository_->ensureTable(nullptr);
    if (listener_)
      listener_->onSuccess(true);
  }

 private:
  std::shared_ptr<UserEffectRepository> repository_;
  std::string tagId_, updateTime_;
  BoolListener listener_;
};

// Ends an updateTag once the table is written, whatever the outcome.
class UserEffectRepository::WriteListener : public listener::ILookHubBaseListener<std::string> {
 public:
  explicit WriteListener(std::shared_ptr<listener::IUpdateTagListener> listener)
      : listener_(std::move(listener)) {}
  void onSuccess(std::string) override { done(); }
  void onFail(std::string, std::shared_ptr<model::ExceptionResult>) override { done(); }

 private:
  void done() {
    if (listener_)
      listener_->onFinally();
  }
  std::shared_ptr<listener::IUpdateTagListener> listener_;
};

// Returns the one shared table, creating it if needed, and merges in what was read; null adds
// nothing. Requests that arrive before the first read has ended each commit their own read, so
// this can run several times. The lock keeps two such continuations from each installing a table,
// where the second would discard entries put into the first.
std::shared_ptr<UserEffectRepository::TagMap> UserEffectRepository::ensureTable(
    const TagTable& read) {
  std::lock_guard<std::mutex> lock(tableLock_);
  std::shared_ptr<TagMap> table = tagMapRef_.get();
  if (!table) {
    table = std::make_shared<TagMap>();
    tagMapRef_.set(table);
  }
  if (read)
    table->putAll(*read);
  return table;
}

// Takes an id the caller has already drawn instead of using registerListener, and gives the same
// id to the listener and the read task so that the result reaches the continuation.
void UserEffectRepository::commitRead(const std::string& taskId,
                                      std::shared_ptr<core::Object> listener) {
  config_->callbackManager()->putLookHubBaseListener(taskId, std::move(listener));
  commitTask(*config_, std::make_shared<task::ReadUpdateTagTask>(config_, taskId));
}

void UserEffectRepository::isTagUpdated(const std::string& tagId,
                                        const std::string& updateTime,
                                        BoolListener listener) {
  const std::string id = newTaskId();
  if (hasTagTable()) {
    checkedTagInHashMap(tagId, updateTime, listener);
    return;
  }
  // shared_from_this requires the repository to be owned by a shared_ptr. The continuation holds
  // that reference, which keeps the repository alive while the read is pending.
  commitRead(id, std::make_shared<ReadForCheck>(shared_from_this(), tagId, updateTime, listener));
}

// Compares the given time with the recorded one and changes nothing, so a tag that answers true
// goes on doing so until updateTag stores a new time.
void UserEffectRepository::checkedTagInHashMap(const std::string& tagId,
                                               const std::string& updateTime,
                                               const BoolListener& listener) {
  if (!listener)
    return;
  // Stays true when there is no table or no entry for the tag.
  bool updated = true;
  if (std::shared_ptr<TagMap> table = tagMapRef_.get()) {
    if (std::optional<std::string> stored = table->get(tagId)) {
      // The times are compared as numbers, not as text, and strictly. With "100" stored, "200"
      // gives 100 < 200 and answers true, while "100" gives false. As text, "99" would sort after
      // "100".
      updated = util::ValueConvertUtil::convertStringToLong(*stored, -1) <
                util::ValueConvertUtil::convertStringToLong(updateTime, -1);
    }
  }
  // The closure copies the listener and the answer, so it does not depend on the caller's
  // reference still being valid when it runs.
  BaseTask::runOnMainThread([listener, updated] { listener->onSuccess(updated); });
}

// Goes straight to the write when the table is loaded, otherwise reads it first. For example, if
// the read yields 100 for a tag and the update says 200, the table holds 200 before the write is
// committed, and a later check with 200 answers false.
void UserEffectRepository::updateTag(const std::string& tagId,
                                     const std::string& updateTime,
                                     std::shared_ptr<listener::IUpdateTagListener> listener) {
  const std::string id = newTaskId();
  if (hasTagTable()) {
    requestWriteTask(id, tagId, updateTime, std::move(listener));
    return;
  }
  commitRead(id, std::make_shared<ReadForUpdate>(shared_from_this(), tagId, updateTime, listener));
}

void UserEffectRepository::requestWriteTask(
    const std::string& taskId,
    const std::string& tagId,
    const std::string& updateTime,
    std::shared_ptr<listener::IUpdateTagListener> listener) {
  std::shared_ptr<TagMap> table = tagMapRef_.get();
  // Both callers come here with a table in place. Should there be none, the listener still hears
  // onFinally, so the request does not end in silence.
  if (!table) {
    if (listener)
      BaseTask::runOnMainThread([listener] { listener->onFinally(); });
    return;
  }
  // The table in memory changes before the write is committed, so checks see the new time at once,
  // whatever the outcome of the write.
  table->put(tagId, updateTime);
  // The task gets a plain copy of the whole table, not just the changed tag. Later updates alter
  // the shared table but not the copy already handed over.
  auto snapshot = std::make_shared<std::map<std::string, std::string>>();
  for (const auto& [key, value] : table->toVector())
    (*snapshot)[key] = value;
  // Stored even when the caller gave no listener; WriteListener tests for null itself. It has to
  // be in place before the commit below.
  config_->callbackManager()->putLookHubBaseListener(taskId,
                                                     std::make_shared<WriteListener>(listener));
  commitTask(*config_, std::make_shared<task::WriteUpdateTagTask>(config_, taskId, snapshot));
}

}  // namespace lookhub::repository
