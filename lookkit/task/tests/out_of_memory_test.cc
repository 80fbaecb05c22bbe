// Running out of memory while a task reads or stores a list in the cache is fatal, not one
// more failure to log or report: std::bad_alloc leaves the task, and its caller hears
// neither a success nor a failure record.
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/tests/counting_client.h"
#include "lookkit/foundation/utils/transmitter.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/task/fetch_category_effect_task.h"
#include "lookkit/task/fetch_panel_effect_list_task.h"
#include "lookkit/task/fetch_panel_info_task.h"
#include "tests/support/temp_dir.h"

namespace lookhub::task {
namespace {

using tessel::foundation::io::file::FileInputStream;

// Waits until everything posted to the main looper so far has run.
void FlushMainLooper() {
  std::promise<void> done;
  tessel::foundation::utils::Transmitter::getInstance().post([&done] { done.set_value(); });
  done.get_future().wait();
}

// The key-value cache on a real folder, except that reading or storing a key that holds
// `marker` runs out of memory.
class OutOfMemoryCache : public cache::ICache {
 public:
  enum class On { kRead, kSave };
  OutOfMemoryCache(const std::string& folder, On on, std::string marker)
      : cache_(folder, 0, 1, 1 << 20), on_(on), marker_(std::move(marker)) {}

  bool has(const std::string& key) override { return cache_.has(key); }
  void removePattern(const std::optional<std::string>& pattern) override {
    cache_.removePattern(pattern);
  }
  bool remove(const std::string& key) override { return cache_.remove(key); }
  void clear() override { cache_.clear(); }
  int64_t save(const std::string& key, const std::string& value) override {
    failOn(On::kSave, key);
    return cache_.save(key, value);
  }
  std::shared_ptr<FileInputStream> queryToStream(const std::string& key) override {
    failOn(On::kRead, key);
    return cache_.queryToStream(key);
  }
  std::optional<std::string> queryToValue(const std::string& key) override {
    failOn(On::kRead, key);
    return cache_.queryToValue(key);
  }
  int64_t save(const std::string& key, FileInputStream& stream) override {
    failOn(On::kSave, key);
    return cache_.save(key, stream);
  }

 private:
  void failOn(On on, const std::string& key) const {
    if (on == on_ && key.find(marker_) != std::string::npos)
      throw std::bad_alloc();
  }

  cache::DiskLruCacheImpl cache_;
  const On on_;
  const std::string marker_;
};

TEST(TaskCacheAccess, RunningOutOfMemoryLeavesTheTaskAndAnswersNobody) {
  using On = OutOfMemoryCache::On;
  using Config = std::shared_ptr<EffectConfig>;
  const std::string panelList = R"({"status_code":0,"data":{"version":"3"}})";
  const std::string panelInfo = R"({"status_code":0,"data":{"version":"3"}})";
  const std::string categoryPage = R"({"status_code":0,"data":{"category_effects":{}}})";
  const CategoryPage page{"p", std::string("c"), 10, 0, 0};
  struct Case {
    const char* name;
    On on;
    const char* marker;  // part of the cache key that runs out of memory
    std::string answer;  // the service's answer, for the tasks that ask it
    std::function<std::shared_ptr<BaseTask>(Config, const std::string& id)> make;
  } cases[] = {
      {"panel list stored", On::kSave, "effectchannel", panelList,
       [](Config c, const std::string& id) {
         return std::make_shared<FetchPanelEffectListTask>(c, "p", nullptr, id);
       }},
      {"panel list version stored", On::kSave, "effect_version", panelList,
       [](Config c, const std::string& id) {
         return std::make_shared<FetchPanelEffectListTask>(c, "p", nullptr, id);
       }},
      {"panel info stored", On::kSave, "effectchannel", panelInfo,
       [](Config c, const std::string& id) {
         return std::make_shared<FetchPanelInfoTask>(c, "p", false, std::nullopt, 10, 0, nullptr,
                                                     id);
       }},
      {"panel info version stored", On::kSave, "effect_version", panelInfo,
       [](Config c, const std::string& id) {
         return std::make_shared<FetchPanelInfoTask>(c, "p", false, std::nullopt, 10, 0, nullptr,
                                                     id);
       }},
      {"category page stored", On::kSave, "effectchannel", categoryPage,
       [&page](Config c, const std::string& id) {
         return std::make_shared<FetchCategoryEffectTask>(c, page, std::nullopt, nullptr, id);
       }},
      {"category version stored", On::kSave, "category_version", categoryPage,
       [&page](Config c, const std::string& id) {
         return std::make_shared<FetchCategoryEffectTask>(c, page, std::nullopt, nullptr, id);
       }},
      {"stored panel info read", On::kRead, "effectchannel", "",
       [](Config c, const std::string& id) {
         return std::make_shared<FetchPanelInfoCacheTask>(c, "p", id, std::nullopt, 10, 0, false);
       }},
      {"stored category page read", On::kRead, "effectchannel", "",
       [&page](Config c, const std::string& id) {
         return std::make_shared<FetchCategoryEffectCacheTask>(c, page, id);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    auto client =
        std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{c.answer});
    Config config = EffectConfig::Builder()
                        .effectDir(dir.path())
                        .effectNetWorker(client)
                        .cache(std::make_shared<OutOfMemoryCache>(dir.path(), c.on, c.marker))
                        .build();
    const std::string id = "oom";
    config->callbackManager()->putLookHubBaseListener(id, std::make_shared<core::Object>());
    std::shared_ptr<BaseTask> task = c.make(config, id);
    EXPECT_THROW(task->run(), std::bad_alloc);
    FlushMainLooper();
    // A delivery, success or failure, would have taken the listener out of the registry.
    EXPECT_TRUE(config->callbackManager()->get(id));
  }
}

}  // namespace
}  // namespace lookhub::task
