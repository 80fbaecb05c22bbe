/*
 * Works out a local model's name, digest, version and size from its file name. Each getter
 * computes its value on first use and keeps it in a field, without locking. A blank text counts as
 * not yet known, as does a size of -1.
 */
#include "lookkit/model/local_model_info.h"

#include <algorithm>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/runtime/look_hub_encryptor.h"

namespace lookhub::model {
namespace {

using tessel::foundation::io::file::FileManager;
using util::ModelNameProcessor;

bool present(const std::optional<std::string>& text) {
  return text && !isBlank(*text);
}

// Returns a signed position so that a missing marker, -1, can be compared and subtracted like any
// other.
int64_t lastIndexOf(const std::string& text, const char* marker) {
  const size_t at = text.rfind(marker);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

}  // namespace

std::shared_ptr<LocalModelInfo> LocalModelInfo::fromFile(const std::string& path) {
  return std::make_shared<LocalModelInfo>(path);
}

std::string LocalModelInfo::fileName() const {
  return FileManager::getInstance().fileName(filePath_).value_or(std::string());
}

std::optional<std::string> LocalModelInfo::getName() {
  if (!present(name_))
    name_ = ModelNameProcessor::getInstance().getNameOfModel(fileName());
  return name_;
}

std::optional<std::string> LocalModelInfo::getMD5() {
  if (!present(md5_))
    md5_ = ModelNameProcessor::getInstance().getMD5OfModel(fileName());
  return md5_;
}

std::optional<std::string> LocalModelInfo::getVersion() {
  if (present(version_))
    return version_;
  const std::string name = fileName();
  const int64_t start = lastIndexOf(name, "_v");
  // Also true when the marker opens the name, leaving no model name before it.
  if (start <= 0)
    return version_ = std::string("1.0");
  const bool sized = name.find("size") != std::string::npos;
  const int64_t end = lastIndexOf(name, sized ? "_size" : "_model");
  if (end < start + 2)
    return std::string("1.0");
  // Takes what lies between the markers: "abc_v1_2_size3" has start 3 and end 8, so "1_2" is cut
  // out and becomes "1.2".
  std::string version = name.substr(start + 2, end - start - 2);
  std::replace(version.begin(), version.end(), '_', '.');
  return version_ = version;
}

int32_t LocalModelInfo::getSize() {
  if (size_ != -1)
    return size_;
  // The 0 for an absent file is kept too, so a file created later does not change it.
  size_ = FileManager::getInstance().exists(filePath_)
              ? ModelNameProcessor::getInstance().getSizeOfModel(fileName())
              : 0;
  return size_;
}

// Not a plain read: it fills the cached fields and may query the file system.
std::string LocalModelInfo::toString() {
  return "LocalModelInfo{name=" + getName().value_or("null") +
         ",version=" + getVersion().value_or("null") + ",size=" + std::to_string(getSize()) + "}";
}

}  // namespace lookhub::model
