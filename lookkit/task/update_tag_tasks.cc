/*
 * Moves the update-tag table between memory and one cache entry, as text. Each execute does its
 * cache work and then reports through the configuration's callback manager under the task's flag,
 * with either a success or a failure. Foundation exceptions raised while parsing or storing are
 * caught inside execute and travel to the listener as an ExceptionResult. Both tasks share the key
 * KEY_UPDATE_TIME, so what the writer saves is what the reader later finds.
 */
#include "lookkit/task/update_tag_tasks.h"

#include "lookkit/exec/delivery.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;

// The base class is initialised first and gets the flag as an lvalue; only afterwards is the
// parameter moved into the member.
ReadUpdateTagTask::ReadUpdateTagTask(std::shared_ptr<EffectConfig> config, std::string taskFlag)
    : BaseTask(taskFlag, nullptr), config_(std::move(config)), taskFlag_(std::move(taskFlag)) {}

void ReadUpdateTagTask::execute() {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  const std::optional<std::string> text =
      cache ? cache->queryToValue(KEY_UPDATE_TIME) : std::nullopt;
  // A missing cache and a missing entry end alike, with a code of their own that sets them apart
  // from damaged text.
  if (!text) {
    onFail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_NO_LOCAL_TAG));
    return;
  }
  try {
    // The converter is only tested for presence, and readTextMap does the parsing. Without a
    // converter the table is null and takes the same failure path as unreadable text.
    TagTable table = config_->get_jsonConverter() ? readTextMap(*text) : nullptr;
    if (!table)
      throw tessel::foundation::IllegalStateException(std::string("local file destroy"));
    deliverSuccess(config_->callbackManager(), taskFlag_, table);
  } catch (const tessel::foundation::Exception&) {
    // current_exception has to be taken inside the handler. It keeps the thrown object with its
    // real type, which the base-class catch would not show.
    onFail(std::make_shared<model::ExceptionResult>(std::current_exception()));
  }
}

// Cancelling delivers nothing; it only drops the listener held under this flag.
void ReadUpdateTagTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

void ReadUpdateTagTask::onFail(std::shared_ptr<model::ExceptionResult> failure) {
  deliverFail(config_->callbackManager(), taskFlag_, TagTable(), std::move(failure));
}

WriteUpdateTagTask::WriteUpdateTagTask(std::shared_ptr<EffectConfig> config,
                                       std::string taskFlag,
                                       TagTable tags)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      taskFlag_(std::move(taskFlag)),
      tags_(std::move(tags)) {}

void WriteUpdateTagTask::execute() {
  // A null table is written as an empty map, so the entry is then replaced by a table without
  // tags.
  const TextMap copy = tags_ ? *tags_ : TextMap();
  try {
    if (config_->get_jsonConverter()) {
      const std::string text = writeTextMap(copy);
      // The cache reports a failed write as 0 bytes; the table's text is never empty, so a
      // 0 means the table was not stored and the caller must not hear success.
      std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
      if (cache && cache->save(ReadUpdateTagTask::KEY_UPDATE_TIME, text) <= 0)
        throw tessel::foundation::io::file::IOException(std::string("update tags not stored"));
    }
    deliverSuccess(config_->callbackManager(), taskFlag_, std::string());
  } catch (const tessel::foundation::Exception& error) {
    deliverFail(config_->callbackManager(), taskFlag_, std::string(),
                std::make_shared<model::ExceptionResult>(std::current_exception()));
    Logger::e(TAG, tessel::foundation::ErrorText(error));
  }
}

void WriteUpdateTagTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

}  // namespace lookhub::task
