/*
 * Turns listener reports into calls of the host's C callbacks. The result and effect adapters
 * write their debug line first and then go through HostDelivery, which skips null callbacks and
 * pins the objects. The update check calls its callbacks directly, because their signatures
 * differ.
 */
#include "lookkit/hub/native_result_adapters.h"

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub::detail {

using tessel::foundation::logger::Logger;

void HostDelivery::success(const core::ObjectRef& result) const {
  if (callbacks_.success)
    callbacks_.success(core::pin(result), callbacks_.successCtx1, callbacks_.successCtx2);
}

void HostDelivery::failure(const core::ObjectRef& argument, const Failure& failure) const {
  if (callbacks_.failure) {
    callbacks_.failure(core::pin(argument), core::pin(failure), callbacks_.failureCtx1,
                       callbacks_.failureCtx2);
  }
}

template <typename T>
void ResultAdapter<T>::onSuccess(T value) {
  // An empty line function means no logging; calling it would throw. The converters result_ and
  // failedArgument_ are not tested, so they must be set.
  if (successLine_)
    Logger::d(NativeLookHub::TAG, successLine_(value));
  delivery_.success(result_(value));
}

template <typename T>
void ResultAdapter<T>::onFail(T argument, Failure failure) {
  if (failLine_)
    Logger::d(NativeLookHub::TAG, failLine_(failure));
  delivery_.failure(failedArgument_(argument), failure);
}

// The template's member bodies are in this source file, so a new T needs its own instantiation
// here or its users fail to link.
template class ResultAdapter<LookHub::Channel>;
template class ResultAdapter<LookHub::Effects>;
template class ResultAdapter<LookHub::PanelInfo>;
template class ResultAdapter<LookHub::CategoryPage>;
template class ResultAdapter<std::shared_ptr<model::net::EffectListResponse>>;

void FetchEffectAdapter::onSuccess(std::shared_ptr<model::Effect> effect) {
  Logger::d(NativeLookHub::TAG, "fetchEffect onSuccess");
  delivery_.success(effect);
}

void FetchEffectAdapter::onFail(std::shared_ptr<model::Effect> effect, Failure failure) {
  Logger::d(NativeLookHub::TAG, "fetchEffect onFail: " + failureText(failure));
  delivery_.failure(effect, failure);
}

void FetchEffectAdapter::onProgress(std::shared_ptr<model::Effect>, int32_t progress, int64_t) {
  // The floating divisor keeps the fraction: 45 becomes 0.45, where integer division would give 0.
  if (progress_)
    progress_(progress / 100.0, progressCtx_);
}

void UpdateCheckAdapter::onSuccess(bool updated) {
  if (success_)
    success_(updated, successCtx1_, successCtx2_);
}

void UpdateCheckAdapter::onFail(bool, Failure failure) {
  if (failure_)
    failure_(core::pin(failure), failureCtx1_, failureCtx2_);
}

// A null list becomes an empty list object, not null. The items are copied into a new container.
core::ObjectRef effectListObject(const LookHub::Effects& effects) {
  auto list = std::make_shared<NativeLookHub::EffectListObject>();
  if (effects)
    list->items() = *effects;
  return list;
}

std::string failureText(const Failure& failure) {
  return failure ? failure->toString() : std::string("null");
}

}  // namespace lookhub::detail
