// FetchModelListTask: one request for the model table of a business id (library version,
// device type and environment from the configuration) at "/model/api/arithmetics". The
// answer becomes a ServerConfig handed to the callback; the configuration's model event
// listener hears whether the request succeeded and how long it took. One attempt; whoever
// creates the task decides on repeats and marks it run through hasRun.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/atomics.h"
#include "lookkit/model/server_config.h"
#include "lookkit/model/util/request_util.h"

namespace lookhub::task {

class FetchModelListTask : public BaseTask {
 public:
  // Called on the thread that runs the task, directly; exactly one of the two per run that
  // is not cancelled, and never while the task still handles its own failures.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void onResult(std::shared_ptr<model::ServerConfig> result, int32_t businessId) = 0;
    virtual void onFail(std::exception_ptr error, int32_t businessId) = 0;
  };

  static constexpr const char* LOCAL_CONFIG_FILE = "model/effect_local_config.json";

  FetchModelListTask(
      std::shared_ptr<EffectConfig> config,
      std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
      int32_t businessId,
      std::shared_ptr<Callback> callback);

  // Not read by the task: its creator reads it before running the task and sets it after.
  tessel::foundation::concurrent::lock::AtomicBoolean& hasRun() { return hasRun_; }

 protected:
  void execute() override;
  void onCancel() override {}

 private:
  util::RequestParams buildQuery() const;
  struct Outcome {
    std::shared_ptr<model::ServerConfig> result;
    std::exception_ptr error;  // set: a failure the listener is not told of
  };
  // The request and its answer read as a model table. Throws the failures the listener
  // hears of (a status code, a missing table, an unreadable answer).
  Outcome fetch();
  void report(bool success, const std::optional<std::string>& error, int64_t duration) const;

  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager_;
  int32_t businessId_;
  std::shared_ptr<Callback> callback_;
  tessel::foundation::concurrent::lock::AtomicBoolean hasRun_{false};
};

// "0" for TEST, "1" for ONLINE, "null" without an environment: the "status" the model
// service reads.
std::string modelFileEnvStatus(const EffectConfig& config);

}  // namespace lookhub::task
