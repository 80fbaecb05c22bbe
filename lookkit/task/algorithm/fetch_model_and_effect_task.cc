/*
 * Runs two steps in order on the calling thread: the effect's models, then the effect download
 * itself. The inner effect task reports to a forwarder, which repeats its events in the name of
 * the outer task, so a listener sees one task. An error in the model step is reported to the
 * monitor, rethrown, and turned by execute into the outer task's failure events, and the effect
 * download is then skipped.
 */
#include "lookkit/task/algorithm/fetch_model_and_effect_task.h"

#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/model/util/algorithm_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/task/algorithm/fetch_model_task.h"

namespace lookhub::task::algorithm {

using tessel::foundation::Exception;
using tessel::foundation::IllegalStateException;
using Result = std::shared_ptr<EffectTaskResult>;

// Passes the effect task's events on as the same events of the outer task. The outer task
// owns the effect task, which only reports while the outer task runs it.
class FetchModelAndEffectTask::Forwarder : public SyncTaskListener<Result> {
 public:
  // A plain pointer, because the outer task holds the effect task, which holds this listener; a
  // shared pointer back would close an ownership cycle and keep all three alive.
  explicit Forwarder(FetchModelAndEffectTask* outer) : outer_(outer) {}
  void onFailed(SyncTask<Result>&, std::shared_ptr<model::ExceptionResult> failure) override {
    outer_->onFailed(*outer_, std::move(failure));
  }
  void onStart(SyncTask<Result>&) override { outer_->onStart(*outer_); }
  void onFinally(SyncTask<Result>&) override { outer_->onFinally(*outer_); }
  void onResponse(SyncTask<Result>&, Result result) override {
    outer_->onResponse(*outer_, std::move(result));
  }
  void onProgress(SyncTask<Result>&, int32_t progress, int64_t totalSize) override {
    outer_->onProgress(*outer_, progress, totalSize);
  }

 private:
  FetchModelAndEffectTask* const outer_;
};

FetchModelAndEffectTask::FetchModelAndEffectTask(
    std::shared_ptr<bridge::EffectFetchTask> effectTask,
    std::shared_ptr<bridge::EffectFetcherArguments> arguments,
    std::shared_ptr<ModelConfigArbiter> modelConfigArbiter,
    std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
    std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
    std::shared_ptr<EffectConfig> effectConfig)
    : effectTask_(std::move(effectTask)),
      arguments_(std::move(arguments)),
      modelConfigArbiter_(std::move(modelConfigArbiter)),
      builtInResourceManager_(std::move(builtInResourceManager)),
      algorithmModelCache_(std::move(algorithmModelCache)),
      effectConfig_(std::move(effectConfig)) {
  if (effectTask_)
    effectTask_->setListener(std::make_shared<Forwarder>(this));
}

void FetchModelAndEffectTask::execute() {
  onStart(*this);
  try {
    // This has to finish before the effect task starts, and a failure leaves the try block, so the
    // effect task is not run without its models.
    if (arguments_)
      fetchModels(*arguments_, 0);
    if (effectTask_) {
      // A cancel that arrived while the models were being fetched was set on the outer task only;
      // it is copied so that the effect task can see it.
      if (isCanceled.load())
        effectTask_->isCanceled.store(true);
      effectTask_->execute();
    }
  } catch (const Exception&) {
    // When the effect task runs normally, its own final events come through the forwarder; here
    // the outer task has to raise them itself. The current exception is captured with its original
    // type.
    onFailed(*this, std::make_shared<model::ExceptionResult>(std::current_exception()));
    onFinally(*this);
  }
}

void FetchModelAndEffectTask::fetchModels(const bridge::EffectFetcherArguments& arguments,
                                          int32_t businessId) {
  const std::shared_ptr<model::Effect>& effect = arguments.get_effect();
  if (!effect)
    return;
  try {
    // Thrown inside the try block on purpose of the flow below: undecryptable requirements are
    // reported to the monitor like a failed model download.
    if (util::AlgorithmUtils::isRequirementsInvalid(*effect)) {
      throw IllegalStateException(
          "Effect Requirements Decrypt Failed, effect: " + effect->get_effect_id() +
          ", name: " + effect->get_name() +
          ", toDownloadRequirements: " + core::stringListText(effect->get_requirements_sec()));
    }
    model::StringListRef names = util::AlgorithmUtils::getResourceNameArrayOfEffect(
        *effect, effectConfig_->get_jsonConverter());
    // The task lives on the stack and runs right here, so its failure lands in the handler below.
    // Null names make it return without doing anything.
    FetchModelTask task(effectConfig_, modelConfigArbiter_, builtInResourceManager_,
                        algorithmModelCache_, names, businessId, std::nullopt);
    task.run();
  } catch (const Exception& error) {
    // The reporter is optional, and the rethrow happens with or without it, so the caller learns
    // of the failure in both cases.
    if (auto reporter = effectConfig_->get_monitorReport()->get()) {
      auto extra = std::make_shared<monitor::MonitorFields>();
      (*extra)["error_code"] = std::to_string(ErrorConstants::CODE_MODEL_FETCH_FAIL);
      monitor::mobEffectDownload(
          *reporter, false, *effectConfig_, effect->get_effect_id(), extra,
          "download effect failed because of model fetcher failed! detail: " +
              tessel::foundation::ErrorMessage(error).value_or("null"));
    }
    throw;
  }
}

}  // namespace lookhub::task::algorithm
