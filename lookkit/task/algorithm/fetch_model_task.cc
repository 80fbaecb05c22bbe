/*
 * Brings the models named by a list of requirements up to date with the server's model list.
 * Execution takes a process-wide lock, waits for the list, collects the models whose built-in or
 * stored copy does not match, and downloads them one after another. Each download tries the
 * model's addresses in turn and ends in a success or a failure report. A failed download is
 * forgiven when a stored copy of the same big version exists, and any remaining error is forgiven
 * when every requirement is built in.
 */
#include "lookkit/task/algorithm/fetch_model_task.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/foundation/utils/stopwatch.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/model_info.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/model/util/text_utils.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/storage/download/algorithm_downloader.h"
#include "lookkit/storage/download/download_manager.h"
#include "lookkit/task/algorithm_model_info_memory_cache.h"
#include "lookkit/task/model_download_event_listener.h"

namespace lookhub::task::algorithm {
namespace {

using model::algorithm::FetchModelType;
using model::algorithm::ModelInfo;
using tessel::foundation::Exception;
using tessel::foundation::IllegalStateException;
using tessel::foundation::NumberFormatException;
using tessel::foundation::io::file::joinFileSeperator;
using tessel::foundation::logger::Logger;

const util::ModelNameProcessor& Names() {
  return util::ModelNameProcessor::getInstance();
}

// A version text read as a 32-bit floating-point number: white space around it and a
// trailing type letter allowed, anything else refused.
float ReadVersion(const std::string& text) {
  // Spaces and control characters up to code 32 count as white space; the unsigned type keeps
  // bytes above 127 from being taken for negative values and trimmed.
  const auto notSpace = [](unsigned char c) { return c > ' '; };
  auto first = std::find_if(text.begin(), text.end(), notSpace);
  auto last = std::find_if(text.rbegin(), text.rend(), notSpace).base();
  std::string number = first < last ? std::string(first, last) : std::string();
  // The parser would stop at the type letter and the text would be refused, so one letter is cut
  // off first: "1.0f" reads as 1.0, but "1.0ff" is refused.
  if (!number.empty() && std::string("fFdD").find(number.back()) != std::string::npos)
    number.pop_back();
  char* end = nullptr;
  errno = 0;
  const float value = number.empty() ? 0.0f : std::strtof(number.c_str(), &end);
  // The parser must have used the whole text: "1.2.3" stops after "1.2" and is refused, as are an
  // empty text and a lone "f". A number too large is not refused but becomes infinity.
  if (number.empty() || end != number.c_str() + number.size())
    throw NumberFormatException("For input string: \"" + text + "\"");
  return value;
}

}  // namespace

tessel::foundation::concurrent::lock::Lock& classLock() {
  // Never deleted, so a task still running at process exit can release it.
  static auto* lock = new tessel::foundation::concurrent::lock::Lock();
  return *lock;
}

// The base class is initialized first, so it reads the callback manager before the configuration
// pointer is moved into the member. The configuration must therefore not be null.
FetchModelTask::FetchModelTask(
    std::shared_ptr<EffectConfig> effectConfig,
    std::shared_ptr<ModelConfigArbiter> modelConfigArbiter,
    std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
    std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
    model::StringListRef requirements,
    int32_t businessId,
    std::optional<std::string> taskId)
    : BaseTask(taskId, effectConfig->callbackManager()),
      effectConfig_(std::move(effectConfig)),
      modelConfigArbiter_(std::move(modelConfigArbiter)),
      builtInResourceManager_(std::move(builtInResourceManager)),
      algorithmModelCache_(std::move(algorithmModelCache)),
      requirements_(std::move(requirements)),
      businessId_(businessId) {}

std::string FetchModelTask::normalizeResourceName(const std::string& name) const {
  return Names().getNameOfModel(name);
}

bool FetchModelTask::isExactBuiltInResource(const std::string& name) const {
  // Takes the full name, not the bare one, because the file in the folder carries the version and
  // size in its name.
  const bool builtIn = builtInResourceManager_->exists(joinFileSeperator("model") + name);
  if (builtIn)
    Logger::d(TAG, "model: " + name + " is built in resource");
  return builtIn;
}

std::shared_ptr<model::Effect> FetchModelTask::parseEffect(std::shared_ptr<model::Effect> effect,
                                                           ModelInfo& info) const {
  // The download events need an effect to refer to; when there is none, a stub that carries only
  // the model's name stands in for it.
  if (effect)
    return effect;
  auto stub = std::make_shared<model::Effect>();
  stub->set_name(info.get_name());
  return stub;
}

std::shared_ptr<FetchModelTask::LocalList> FetchModelTask::collectLocalModelInfo(
    const model::StringListRef& names) {
  auto found = std::make_shared<LocalList>();
  if (!names)
    return found;
  // The result keeps the order of the names but can be shorter, since a name found neither in the
  // store nor in the built-in folder is skipped.
  for (const std::string& name : *names) {
    if (auto local = algorithmModelCache_->getLocalModelInfoByName(normalizeResourceName(name))) {
      found->push_back(local);
    } else if (isExactBuiltInResource(name)) {
      // A built-in model has no store record, so version and size are read from its full name.
      auto builtIn = model::LocalModelInfo::fromFile(joinFileSeperator("model") + name);
      builtIn->setVersion(Names().getVersionOfModel(name));
      builtIn->setSize(Names().getSizeOfModel(name));
      found->push_back(builtIn);
    }
  }
  return found;
}

std::shared_ptr<ModelInfo> FetchModelTask::latestModelInfo(int32_t businessId,
                                                           const std::string& name) const {
  try {
    if (!modelConfigArbiter_)
      return nullptr;
    // Unlike the finder's lookup, this call waits for the list, since a download cannot be decided
    // without it.
    std::shared_ptr<model::LoadedModelList> list =
        modelConfigArbiter_->requireDecidedConfig(businessId);
    if (!list)
      return nullptr;
    // A scan over the list that stops at the first entry with this name; the name must already be
    // in its bare form.
    for (const auto& state : list->get_requirementModelInfoStateMap().values()) {
      if (state->get_name() == name)
        return state->get_modelInfo();
    }
  } catch (const Exception& error) {
    // An error is logged and then looks like an unknown model to the caller, which turns the null
    // answer into its own exception.
    Logger::e(TAG, "exception happens in getLatestModelInfo", &error);
  }
  return nullptr;
}

bool FetchModelTask::isCurrent(const std::string& name,
                               const std::string& bare,
                               ModelInfo& latest) {
  // The type field of the server's entry is compared with the size in the model's name. Versions
  // are compared as numbers here, so "1" and "1.0" match, while the stored copy below is compared
  // as text, where they differ. The name is parsed only once it is known to be built in.
  if (isExactBuiltInResource(name) &&
      ReadVersion(Names().getVersionOfModel(name)) == ReadVersion(latest.get_version()) &&
      Names().getSizeOfModel(name) == latest.get_type()) {
    return true;
  }
  // Reached also when a built-in copy exists but does not match, because a newer copy may already
  // have been downloaded.
  std::shared_ptr<model::LocalModelInfo> local =
      algorithmModelCache_->getLocalModelInfoByName(bare);
  if (!local) {
    Logger::e(TAG, "local model is null with name: " + bare);
    return false;
  }
  const std::string localName = local->getName().value_or("null");
  if (!util::TextUtils::equals(local->getVersion(), latest.get_version())) {
    Logger::d(TAG, "model " + localName + " version not equals, local model version:" +
                       local->getVersion().value_or("null") +
                       ", lastest model: " + latest.get_version());
    return false;
  }
  if (local->getSize() != latest.get_type()) {
    Logger::d(TAG, "model " + localName +
                       " size not equals, local model size:" + std::to_string(local->getSize()) +
                       ", lastest model: " + std::to_string(latest.get_type()));
    return false;
  }
  // Version and size can agree while the content was replaced on the server, so the MD5 has the
  // last word.
  const std::optional<std::string> expected = model::algorithm::getMD5(latest);
  if (util::TextUtils::equals(local->getMD5(), expected))
    return true;
  Logger::d(TAG, "model " + localName +
                     " md5 not equals, local model md5:" + local->getMD5().value_or("null") +
                     ", lastest model md5: " + expected.value_or("null"));
  return false;
}

FetchModelTask::ModelList FetchModelTask::collectNeedDownloadModelsListInternal(
    int32_t businessId,
    const model::StringListRef& names,
    const std::shared_ptr<model::LoadedModelList>& list) {
  ModelList needed;
  if (!names)
    return needed;
  for (const std::string& name : *names) {
    const std::string bare = normalizeResourceName(name);
    std::shared_ptr<ModelInfo> latest = latestModelInfo(businessId, bare);
    // One unknown model fails the whole collection, and because the caller collects before it
    // downloads, nothing has been downloaded by then.
    if (!latest) {
      Logger::d(TAG, bare + " not exist in server");
      throw IllegalStateException("model: " + bare + " not exist in server");
    }
    if (isCurrent(name, bare, *latest))
      continue;
    // The entry is built under the bare name, the one the store is asked for later. The list must
    // not be null once a model is needed; execute checks that before it calls.
    needed.push_back(std::make_shared<ModelInfo>(bare, std::string(), latest->get_version(),
                                                 list->getDownloadUrl(bare), 0, latest->get_type(),
                                                 1));
  }
  return needed;
}

bool FetchModelTask::allBuiltIn() const {
  // True for an empty list, so a task without names does not fail even when the server list is
  // missing. The list itself must not be null, which execute has ruled out.
  return std::all_of(requirements_->begin(), requirements_->end(),
                     [this](const std::string& name) { return isExactBuiltInResource(name); });
}

void FetchModelTask::execute() {
  if (!requirements_)
    return;
  // Held through the checks and all downloads. A second task that needs the same model waits here,
  // and its own check then sees the copy the first one stored instead of downloading it again.
  tessel::foundation::concurrent::lock::Lock::Holder locked(classLock());
  try {
    std::shared_ptr<model::LoadedModelList> list =
        modelConfigArbiter_ ? modelConfigArbiter_->requireDecidedConfig(businessId_) : nullptr;
    if (!list)
      throw IllegalStateException("model list with " + std::to_string(businessId_) + " not found!");
    // The needed models are collected in full before the loop starts; an error that leaves a
    // download ends the loop, so the models after it are not tried.
    for (const auto& info : collectNeedDownloadModelsListInternal(businessId_, requirements_, list))
      downloadModel(info);
  } catch (const Exception& error) {
    Logger::e(TAG, "fetchModels: " + core::stringListText(requirements_) + " exception happens!",
              &error);
    // Models that all ship with the app remain usable without the server, so the error is dropped.
    // If one of two names is not built in, the original exception goes on to the caller.
    if (!allBuiltIn())
      throw;
  }
}

int64_t FetchModelTask::fetchModelBytes(const std::shared_ptr<ModelInfo>& info) {
  std::shared_ptr<bridge::network::INetworkClient> client =
      effectConfig_->get_effectNetWorker()->get();
  // Without a network client the answer is 0 bytes, which the caller treats as a failed download.
  if (!client)
    return 0;
  FetchModelType::Entry type = effectConfig_->get_modelType();
  const std::shared_ptr<model::algorithm::ExtendedUrlModel>& url = info->get_file_url();
  // Only a list that is present but empty switches the type; a null list leaves the configured
  // one. When both lists are empty the second test wins, and the check below throws if that type
  // gives no address.
  if (url && url->get_url_list() && url->get_url_list()->empty())
    type = FetchModelType::ZIP;
  if (url && url->get_zip_url_list() && url->get_zip_url_list()->empty())
    type = FetchModelType::ORIGIN;
  model::StringListRef urls = url ? url->getUrl(type) : nullptr;
  if (!urls || urls->empty()) {
    throw Exception("model " + info->get_name() +
                    " download url is empty! type: " + FetchModelType::name(type));
  }
  download::AlgorithmDownloader downloader(algorithmModelCache_, info, type);
  std::shared_ptr<download::DownloadManager> manager =
      download::DownloadManager::Builder()
          .setNetworkClient(client)
          .setWriteDisk(downloader.writer())
          .setDownloadType(download::DownloadType::ALGORITHM)
          .build();
  // The slot is shared with the listener, which has no other way to hand an error back, since the
  // download call itself returns only a byte count.
  auto failure = std::make_shared<download::AlgorithmDownloader::FailureSlot>();
  std::shared_ptr<download::DownloadListener> listener =
      download::AlgorithmDownloader::listener(failure);
  // Addresses are tried in order and the first that delivers bytes ends the loop, so errors
  // recorded for earlier addresses no longer matter.
  for (const std::string& address : *urls) {
    const int64_t bytes = manager->download(address, listener);
    if (bytes > 0)
      return bytes;
  }
  if (std::exception_ptr error = failure->get())
    std::rethrow_exception(error);
  // No address delivered and no error was recorded; the negative count lets the caller raise the
  // failure.
  return -1;
}

void FetchModelTask::downloadModel(const std::shared_ptr<ModelInfo>& info) {
  Logger::d(TAG, "download model: " + info->get_name() + ", version: " + info->get_version());
  const auto watch = tessel::foundation::utils::Stopwatch::createStarted();
  std::shared_ptr<model::Effect> stub = parseEffect(nullptr, *info);
  const auto& listener = effectConfig_->get_modelDownloadEventListener();
  try {
    if (listener)
      listener->onModelDownloadStart(stub, info);
    // Whole kilobytes, rounded toward zero: 5000 bytes give 4, while 1023, 0 and -1 all give 0.
    // Anything under 1024 bytes therefore counts as a failure.
    const int64_t kilobytes = fetchModelBytes(info) / 1024;
    if (kilobytes < 1)
      throw Exception("download model fail, downloadFileSize = " + std::to_string(kilobytes));
    onDownloadSuccess(stub, info, kilobytes, watch.elapsedMillis());
  } catch (const Exception&) {
    // Captured once, so that the report, the listener and the fail-over all get the same error.
    // The failure is reported before the fail-over decides, so it is heard even when a stored copy
    // then saves the fetch.
    const std::exception_ptr error = std::current_exception();
    onDownloadFailure(stub, info, error);
    onFailOver(*info, error);
  }
}

void FetchModelTask::onDownloadSuccess(const std::shared_ptr<model::Effect>& stub,
                                       const std::shared_ptr<ModelInfo>& info,
                                       int64_t kilobytes,
                                       int64_t elapsedMillis) {
  Logger::d(TAG, "model::" + info->get_name() + ",version = " + info->get_version() +
                     ",size = " + std::to_string(info->get_type()) + " download success!");
  // Set before the listener and the memory cache receive the shared info object, so both see the
  // size, in kilobytes.
  info->set_totalSize(kilobytes);
  if (auto reporter = effectConfig_->get_monitorReport()->get()) {
    auto extra = std::make_shared<monitor::MonitorFields>();
    (*extra)["size"] = std::to_string(kilobytes);
    (*extra)["duration"] = std::to_string(elapsedMillis);
    monitor::mobModelDownload(*reporter, true, *effectConfig_, info->get_name(),
                              FetchModelType::name(effectConfig_->get_modelType()), extra,
                              std::string());
  }
  if (const auto& listener = effectConfig_->get_modelDownloadEventListener())
    listener->onModelDownloadSuccess(stub, info, elapsedMillis);
  // Reached only on success, so the memory cache is not given an entry for a model whose download
  // failed.
  lookhub::algorithm::AlgorithmModelInfoMemoryCache::getInstance().writeModelInfo(info);
}

void FetchModelTask::onDownloadFailure(const std::shared_ptr<model::Effect>& effect,
                                       const std::shared_ptr<ModelInfo>& info,
                                       std::exception_ptr error) {
  const model::ExceptionResult result(error);
  std::string url;
  if (const auto& file = info->get_file_url();
      file && file->get_url_list() && !file->get_url_list()->empty()) {
    // The first address of the plain list is reported, whichever address was tried last; the text
    // stays empty when that list is null or empty.
    url = file->get_url_list()->front();
  }
  const std::string message = tessel::foundation::ErrorMessage(error).value_or(std::string());
  if (auto reporter = effectConfig_->get_monitorReport()->get()) {
    auto extra = std::make_shared<monitor::MonitorFields>();
    (*extra)["error_code"] = std::to_string(result.get_errorCode());
    (*extra)["download_url"] = url;
    monitor::mobModelDownload(*reporter, false, *effectConfig_, info->get_name(),
                              FetchModelType::name(effectConfig_->get_modelType()), extra, message);
  }
  if (const auto& listener = effectConfig_->get_modelDownloadEventListener())
    listener->onModelDownloadError(effect, info, error);
}

void FetchModelTask::onFailOver(ModelInfo& model, std::exception_ptr error) {
  try {
    // Rethrown here only to get at the exception object for the log; the handler lets the flow
    // continue to the check below.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Logger::e(TAG,
              "model::" + model.get_name() + ",info.getVersion() = " + model.get_version() +
                  ", size = " + std::to_string(model.get_type()) + " download failure",
              &e);
  }
  // The store removes an older version only once a new one is committed, so a failed
  // download leaves the stored copy in place.
  if (auto stored = algorithmModelCache_->getLocalModelInfoByName(model.get_name())) {
    // A stored copy without a version, or with a different big version, cannot stand in. A match
    // returns normally, and execute moves on to the next model.
    const std::optional<std::string> version = stored->getVersion();
    if (version && Names().isBigVersionEquals(model.get_version(), *version))
      return;
  }
  std::rethrow_exception(error);
}

}  // namespace lookhub::task::algorithm
