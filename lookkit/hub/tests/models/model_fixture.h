// What the model tests share: the facade fixture over the loopback effect service with a
// model list ("/model/api/arithmetics") and model files ("/files/<name>") served by it, the
// process-wide model state reset for each test, the disk model store of the configuration,
// a built-in model folder, and a model listener and monitor that record what they hear; each
// test ends only after the configuration's executor has run what the test left on it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/task/algorithm/algorithm_resource_manager.h"
#include "lookkit/task/algorithm/fetch_model_task.h"
#include "lookkit/task/algorithm/model_cache_registration.h"
#include "lookkit/task/model_config_arbiter.h"
#include "lookkit/task/model_download_event_listener.h"
#include "lookkit/task/tests/flush_task_manager.h"

namespace lookhub::models {

using model::algorithm::ModelInfo;
using task::ModelConfigArbiter;

// One server model record.
struct ServedModel {
  std::string name;
  std::string version;
  int type = 0;
  std::string md5;
  std::vector<std::string> urls;
  std::vector<std::string> zip_urls;
};

inline std::string JsonList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i)
    text += (i ? ",\"" : "\"") + items[i] + "\"";
  return text + "]";
}

inline std::string ModelJson(const ServedModel& m) {
  return "{\"name\":\"" + m.name + "\",\"version\":\"" + m.version +
         "\",\"type\":" + std::to_string(m.type) +
         ",\"file_url\":{\"url_list\":" + JsonList(m.urls) + ",\"uri\":\"" + m.md5 +
         "\",\"zip_url_list\":" + JsonList(m.zip_urls) + "}}";
}

// Model bytes of the given length, different per name.
inline std::string ModelBytes(const std::string& name, size_t length = 4096) {
  std::string bytes(length, 'm');
  bytes.replace(0, std::min(name.size(), length), name.substr(0, length));
  return bytes;
}

// A host's requirements peeker: every requirement "<x>Req" maps to the model "<x>"; the names
// are allocated here and freed by FreeingReleaser.
inline int32_t SuffixPeeker(const char** requirements,
                            int32_t count,
                            char*** names,
                            int32_t* stored) {
  *names = static_cast<char**>(std::malloc(sizeof(char*) * (count ? count : 1)));
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = requirements[i];
    (*names)[i] = strdup(name.substr(0, name.size() - 3).c_str());
  }
  *stored = count;
  return 0;
}

inline void FreeingReleaser(char** names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    std::free(names[i]);
  std::free(names);
}

// The model listener's events, one text each; an error event gives the error's message.
class ModelEvents : public listener::IModelDownloadEventListener {
 public:
  static std::string Message(const std::exception_ptr& error) {
    return error ? tessel::foundation::ErrorMessage(error).value_or("") : "null";
  }
  void onModelNotFound(const std::shared_ptr<model::Effect>& effect,
                       const std::exception_ptr& error) override {
    add("notfound " + std::string(effect ? "effect " : "") + Message(error));
  }
  void onModelDownloadError(const std::shared_ptr<model::Effect>& effect,
                            const std::shared_ptr<ModelInfo>& info,
                            const std::exception_ptr& error) override {
    add("error " + effect->get_name() + " " + info->get_name() + " " + Message(error));
  }
  void onFetchModelList(bool, const Text&, int64_t, const Text&) override {}
  void onModelDownloadSuccess(const std::shared_ptr<model::Effect>& effect,
                              const std::shared_ptr<ModelInfo>& info,
                              int64_t) override {
    add("success " + effect->get_name() + " " + info->get_name());
  }
  void onModelDownloadStart(const std::shared_ptr<model::Effect>& effect,
                            const std::shared_ptr<ModelInfo>& info) override {
    add("start " + effect->get_name() + " " + info->get_name());
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The monitor's reports: service, status and the fields.
class MonitorEvents : public monitor::IMonitorReport {
 public:
  struct Report {
    std::string service;
    int32_t status;
    monitor::MonitorFields fields;
  };
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<monitor::MonitorFields>& fields) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({service, status, fields ? *fields : monitor::MonitorFields()});
  }
  std::vector<Report> reports(const std::string& service) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Report> found;
    for (const Report& report : reports_) {
      if (report.service == service)
        found.push_back(report);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

class ModelTest : public e2e::FacadeTest {
 protected:
  static constexpr char kListPath[] = "/model/api/arithmetics";

  void SetUp() override {
    FacadeTest::SetUp();
    ModelConfigArbiter::sDecidedConfig().clear();
    ModelConfigArbiter::sSingleModelInfoMap().clear();
    ModelConfigArbiter::initialize(config_);
    algorithm::algorithmResourceFinder().set(nullptr);
    algorithm::RequirementResourceMapper::getInstance().set_nativePeeker({});
    config_->set_modelDownloadEventListener(events_);
    config_->get_monitorReport()->set(monitor_);
    assetRoot_ = dir_.Path("assets");
    builtIn_ =
        std::make_shared<algorithm::BuiltInResourceManager>(nullptr, std::nullopt, assetRoot_);
    store_ = algorithm::registeredModelCache(*config_, builtIn_);
  }
  // The work the test left on the executor ends before the folder is removed: destroy only
  // cancels the running tasks, and a task still queued (the effect-cache look-up
  // isEffectReady commits, a model list fetch) would open the effect store again, recreating
  // its folder and journal after the test removed them. What it posted to the main looper
  // runs before the next test.
  void TearDown() override {
    FacadeTest::TearDown();
    task::FlushTaskManager(*config_);
    e2e::FlushMainLooper();
  }

  // Switches model resolution on with the suffix peeker and the test's asset root.
  void Initialize() {
    algorithm::AlgorithmResourceManager::getInstance().initialize(
        config_, reinterpret_cast<void*>(&SuffixPeeker), assetRoot_,
        reinterpret_cast<void*>(&FreeingReleaser));
  }
  // Serves a model file and answers its address.
  std::string ServeFile(const std::string& name, const std::string& bytes, int status = 200) {
    testsupport::Reply reply;
    reply.status = status;
    reply.body = bytes;
    service_.SetReply("/files/" + name, reply);
    return service_.FileUrl(name);
  }
  // Serves the model list: requirement to its models.
  void ServeList(const std::map<std::string, std::vector<ServedModel>>& list) {
    std::string arithmetics;
    for (const auto& [requirement, models] : list) {
      std::string items;
      for (const ServedModel& m : models)
        items += (items.empty() ? "" : ",") + ModelJson(m);
      arithmetics += (arithmetics.empty() ? "\"" : ",\"") + requirement + "\":[" + items + "]";
    }
    testsupport::Reply reply;
    reply.body = "{\"status_code\":0,\"data\":{\"arithmetics\":{" + arithmetics + "}}}";
    service_.SetReply(kListPath, reply);
  }
  // Serves the list and makes it the decided one of business 0.
  std::shared_ptr<model::LoadedModelList> Decide(
      const std::map<std::string, std::vector<ServedModel>>& list) {
    ModelConfigArbiter::sDecidedConfig().clear();
    ServeList(list);
    return ModelConfigArbiter::getInstance()->requireDecidedConfig(0);
  }
  // A served model whose file is served under its name with the bytes' MD5.
  ServedModel Served(const std::string& name,
                     const std::string& version,
                     int type,
                     const std::string& bytes) {
    return ServedModel{
        name, version, type, testsupport::Md5Hex(bytes), {ServeFile(name + ".model", bytes)}, {}};
  }
  // Writes a file of the built-in folder.
  void AddBuiltIn(const std::string& relative) {
    const std::string path = assetRoot_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "built-in " << relative;
  }
  std::shared_ptr<task::algorithm::FetchModelTask> ModelTask(std::vector<std::string> names) {
    return std::make_shared<task::algorithm::FetchModelTask>(
        config_, ModelConfigArbiter::getInstance(), builtIn_, store_,
        std::make_shared<std::vector<std::string>>(std::move(names)), 0, std::nullopt);
  }
  // Runs a model task over the names; the failure's message, or "" on success.
  std::string RunModelTask(std::vector<std::string> names) {
    try {
      ModelTask(std::move(names))->run();
    } catch (const std::exception& error) {
      return tessel::foundation::ErrorMessage(error).value_or("?");
    }
    return "";
  }

  std::shared_ptr<ModelEvents> events_ = std::make_shared<ModelEvents>();
  std::shared_ptr<MonitorEvents> monitor_ = std::make_shared<MonitorEvents>();
  std::string assetRoot_;
  std::shared_ptr<algorithm::BuiltInResourceManager> builtIn_;
  std::shared_ptr<cache::AlgorithmModelCache> store_;
};

}  // namespace lookhub::models
