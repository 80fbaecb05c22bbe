// The repositories the facade hands its list, effect and tag requests to. Each request
// takes a fresh task id, stores the caller's listener under it, builds the task and commits
// it to the configuration's task manager, and returns the id; the task delivers later on
// the main looper. UserEffectRepository also keeps the update-tag table, loaded from the
// effect cache on first use. Any thread may call them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/records.h"

namespace lookhub::repository {

using StringMap = std::map<std::string, std::string>;
using ChannelListener =
    std::shared_ptr<listener::ILookHubBaseListener<std::shared_ptr<model::EffectChannelResponse>>>;
using PanelInfoListener =
    std::shared_ptr<listener::ILookHubBaseListener<std::shared_ptr<model::PanelInfoModel>>>;
using CategoryPageListener =
    std::shared_ptr<listener::ILookHubBaseListener<std::shared_ptr<model::CategoryPageModel>>>;
using EffectListListener =
    std::shared_ptr<listener::ILookHubBaseListener<model::RecordListRef<model::Effect>>>;

class EffectListRepository {
 public:
  explicit EffectListRepository(std::shared_ptr<EffectConfig> config)
      : config_(std::move(config)) {}

  // The cache task when fromCache (the extra parameters are not used), else the network task.
  std::string fetchPanelEffectList(const std::string& panel,
                                   bool fromCache,
                                   std::shared_ptr<StringMap> extraParams,
                                   ChannelListener listener);
  std::string fetchDownloadedEffectList(const std::optional<std::string>& panel,
                                        ChannelListener listener);
  // The panel's description (with one page of a category's effects when asked): the cache
  // task when fromCache (the extra parameters are not used), else the network task.
  std::string fetchPanelInfo(const std::string& panel,
                             bool withCategoryEffects,
                             const std::optional<std::string>& category,
                             int32_t count,
                             int32_t cursor,
                             bool fromCache,
                             std::shared_ptr<StringMap> extraParams,
                             PanelInfoListener listener);
  // One page of a category's effects: the cache task when fromCache (neither the version nor
  // the extra parameters are used), else the network task.
  std::string fetchCategoryEffect(const std::string& panel,
                                  const std::optional<std::string>& category,
                                  int32_t count,
                                  int32_t cursor,
                                  int32_t sortingPosition,
                                  const std::optional<std::string>& version,
                                  bool fromCache,
                                  std::shared_ptr<StringMap> extraParams,
                                  CategoryPageListener listener);

 private:
  std::shared_ptr<EffectConfig> config_;
};

class EffectRepository {
 public:
  explicit EffectRepository(std::shared_ptr<EffectConfig> config) : config_(std::move(config)) {}

  // The cache answer when fromCache, else the download.
  std::string fetchEffect(std::shared_ptr<model::Effect> effect,
                          bool fromCache,
                          std::shared_ptr<listener::IFetchEffectListener> listener);
  // Builds the task only when the configuration has a task manager.
  std::string fetchEffectListById(std::shared_ptr<std::vector<std::string>> effectIds,
                                  std::shared_ptr<StringMap> extraParams,
                                  EffectListListener listener);

 private:
  std::shared_ptr<EffectConfig> config_;
};

class UserEffectRepository : public std::enable_shared_from_this<UserEffectRepository> {
 public:
  using TagMap = tessel::foundation::collections::SharedMutableMap<std::string, std::string>;
  using BoolListener = std::shared_ptr<listener::ILookHubBaseListener<bool>>;

  explicit UserEffectRepository(std::shared_ptr<EffectConfig> config)
      : config_(std::move(config)) {}

  // Records the tag's time and writes the table; the listener hears onFinally once when the
  // write has ended, or when the table could not be read.
  void updateTag(const std::string& tagId,
                 const std::string& updateTime,
                 std::shared_ptr<listener::IUpdateTagListener> listener);
  // Answers true when no time is recorded for the tag or the recorded one is older.
  void isTagUpdated(const std::string& tagId, const std::string& updateTime, BoolListener listener);

  bool hasTagTable() const { return static_cast<bool>(tagMapRef_.get()); }

 private:
  class ReadForUpdate;
  class ReadForCheck;
  class WriteListener;

  std::shared_ptr<TagMap> ensureTable(
      const std::shared_ptr<std::map<std::string, std::string>>& read);
  void checkedTagInHashMap(const std::string& tagId,
                           const std::string& updateTime,
                           const BoolListener& listener);
  void requestWriteTask(const std::string& taskId,
                        const std::string& tagId,
                        const std::string& updateTime,
                        std::shared_ptr<listener::IUpdateTagListener> listener);
  void commitRead(const std::string& taskId, std::shared_ptr<core::Object> listener);

  std::shared_ptr<EffectConfig> config_;
  std::mutex tableLock_;  // makes "create the table unless there is one" one step
  tessel::foundation::concurrent::SharedReference<std::shared_ptr<TagMap>> tagMapRef_;
};

}  // namespace lookhub::repository
