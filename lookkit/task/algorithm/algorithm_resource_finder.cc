/*
 * Turns a model name into a URI and decides whether the stored copy behind it may be used. The
 * plain lookup tries the disk store by bare name, then the built-in folder by full name, through
 * virtual hooks that a subclass can redirect. The checked lookup runs the plain one first, then
 * hashes the stored file and compares it with the server's record; a mismatch overrides a URI
 * already found. Both steps refuse an unconfined name before they ask the store.
 */
#include "lookkit/task/algorithm/algorithm_resource_finder.h"

#include <fstream>
#include <vector>

#include "base/common/names.h"
#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/model_info.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/model/util/text_utils.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::algorithm {
namespace {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::logger::Logger;

const util::ModelNameProcessor& Names() {
  return util::ModelNameProcessor::getInstance();
}

// Names come from effects and the engine: only a relative path inside some folder names a
// model.
bool IsConfined(const std::string& name) {
  std::vector<std::string> parts;
  // A name that splits into no parts at all points at no file, so it is refused too.
  return plat::SplitConfinedPath(name, &parts) && !parts.empty();
}

// Lower-case hex MD5 of the file, read in 1024-byte blocks; none when it cannot be opened.
std::optional<std::string> FileMd5(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  tessel::foundation::encryption::MD5 md5;
  char block[1024];
  // The last, short block makes read fail but still leaves its bytes in gcount, hence the second
  // condition. A 2500-byte file is hashed as 1024, 1024 and 452 bytes; the next read yields 0 and
  // ends the loop.
  while (file.read(block, sizeof(block)) || file.gcount() > 0)
    md5.update(reinterpret_cast<const uint8_t*>(block), static_cast<size_t>(file.gcount()));
  return md5.digest().get_hex();
}

}  // namespace

AlgorithmResourceFinder::AlgorithmResourceFinder(
    std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
    std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener)
    : algorithmModelCache_(std::move(algorithmModelCache)),
      builtInResourceManager_(std::move(builtInResourceManager)),
      modelDownloadEventListener_(std::move(modelDownloadEventListener)) {}

// The listener gets no effect, only an exception that carries the message; the name is not passed
// on separately, so the message has to contain it.
void AlgorithmResourceFinder::onModelNotFound(const std::string&, const std::string& message) {
  if (modelDownloadEventListener_) {
    modelDownloadEventListener_->onModelNotFound(
        nullptr, std::make_exception_ptr(tessel::foundation::Exception(
                     "model not found neither in asset nor disk " + message)));
  }
}

bool AlgorithmResourceFinder::isExactBuiltInResource(const std::string& name) {
  return builtInResourceManager_->exists("model/" + name);
}

std::string AlgorithmResourceFinder::getBuiltInResourceUrl(const std::string& name) {
  return "asset://model/" + name;
}

AlgorithmResourceFinder::Text AlgorithmResourceFinder::findResourceUri(const std::string& name) {
  if (!IsConfined(name))
    return std::nullopt;
  // A stored copy wins over a built-in one. The store is asked for the bare name, while the
  // built-in test below needs the name as given.
  if (auto local = algorithmModelCache_->getLocalModelInfoByName(Names().getNameOfModel(name)))
    return "file://" + local->get_filePath();
  if (isExactBuiltInResource(name))
    return getBuiltInResourceUrl(name);
  return std::nullopt;
}

std::string AlgorithmResourceFinder::lookUpChecked(const std::string& tag,
                                                   const std::string& name,
                                                   int32_t businessId,
                                                   bool dynamicLookup,
                                                   bool tellFound) {
  Logger::d(tag, "findResourceUri() called with nameStr = [" + name + "]");
  // This runs outside the try block, so an error of the lookup reaches the caller, whereas an
  // error of the MD5 check below is only logged and the URI found here is still returned.
  const Text uri =
      dynamicLookup ? findResourceUri(name) : AlgorithmResourceFinder::findResourceUri(name);
  try {
    if (checkModelMd5(name, businessId))
      return MD5_ERROR;
  } catch (const Exception& error) {
    Logger::e(tag, "findResourceUri called with nameStr = [" + name + "], exception hanppens",
              &error);
  }
  if (uri) {
    Logger::d(tag, "findResourceUri called with nameStr = [" + name + "], returned result: [" +
                       *uri + "]");
    if (tellFound)
      onModelFound(name);
    return *uri;
  }
  Logger::e(tag, "findResourceUri called with nameStr = [" + name + "], returned result: [" +
                     NOT_FOUND + "]");
  return NOT_FOUND;
}

std::string AlgorithmResourceFinder::realFindResourceUri(int32_t businessId,
                                                         const Text&,
                                                         const std::string& name) {
  return lookUpChecked(TAG, name, businessId, true, true);
}

bool AlgorithmResourceFinder::checkModelMd5(const std::string& name, int32_t businessId) {
  if (!IsConfined(name))
    return false;
  const std::string bare = Names().getNameOfModel(name);
  std::shared_ptr<model::LocalModelInfo> local =
      algorithmModelCache_->getLocalModelInfoByName(bare);
  // With no stored file there is nothing to hash, and a name that exists as a built-in resource is
  // exempt from the check.
  if (!local || isExactBuiltInResource(name))
    return false;
  const std::optional<std::string> md5 = FileMd5(local->get_filePath());

  std::shared_ptr<task::ModelConfigArbiter> arbiter = task::ModelConfigArbiter::getInstance();
  // Kept apart from the expected text because a record can exist and still have no URI; only a
  // missing record lets the model pass unchecked.
  bool known = false;
  Text expected;
  // The non-blocking request keeps a lookup from waiting for the server; without a list, known
  // stays false and the check reports no mismatch.
  if (std::shared_ptr<model::LoadedModelList> list =
          arbiter->requireDecidedConfigNonBlocking(businessId)) {
    try {
      if (auto url = list->getDownloadUrl(bare)) {
        known = true;
        expected = url->get_uri();
      }
    } catch (const IllegalArgumentException& error) {
      // The list throws for a name it does not hold, and only then is the separately fetched
      // single model tried. A null URL from the list does not lead here.
      Logger::e(TAG, "model info not found in model list", &error);
      auto single = arbiter->requireSingleModelNonBlocking(businessId, bare);
      if (single && single->get_file_url()) {
        known = true;
        // The URI field of the server's URL record holds the MD5 here: it is what the file's hash
        // is compared with.
        expected = single->get_file_url()->get_uri();
      }
    }
  }
  if (!known) {
    Logger::e(TAG, "expected model info not found in model list");
    return false;
  }
  if (util::TextUtils::equals(md5, expected))
    return false;
  const std::string message =
      name + " md5 = " + md5.value_or("null") + " expectedMd5 = " + expected.value_or("null");
  Logger::d(TAG,
            "findResourceUri called with nameStr = [" + name + "], " + MD5_ERROR + "\n" + message);
  onModelNotFound(bare, message);
  return true;
}

bool AlgorithmResourceFinder::isResourceAvailable(const std::string& name) {
  // Both kinds of miss have to be tested: this class's lookup answers none, while an override may
  // answer one of the fixed texts.
  const Text found = findResourceUri(name);
  return found && *found != MD5_ERROR && *found != NOT_FOUND;
}

AlgorithmResourceFinder::Text AlgorithmResourceFinder::readAssetFileAsString(
    const std::string& path) {
  return builtInResourceManager_->readFile(path);
}

}  // namespace lookhub::algorithm
