/*
 * Maps resource names to files under the asset root and reads them. Lookups go through join, which
 * decides whether a name has a path at all; the callers then turn its empty answer into false, an
 * empty string or absent text.
 */
#include "lookkit/exec/built_in_resource_manager.h"

#include <cstdio>

#include "base/common/names.h"
#include "lookkit/foundation/io/file_manager.h"

namespace lookhub::algorithm {
namespace {

using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::joinFileSeperator;

}  // namespace

BuiltInResourceManager::Text BuiltInResourceManager::join(const std::string& name) const {
  std::vector<std::string> parts;
  // A name that splits into no parts is refused too, so the root folder itself is never returned.
  if (!assetRoot_ || !plat::SplitConfinedPath(name, &parts) || parts.empty())
    return std::nullopt;
  std::string path = joinFileSeperator(*assetRoot_);
  // Parts "models" and "face.dat" append "models/face.dat"; the first gets no separator here.
  for (size_t i = 0; i < parts.size(); ++i)
    path += (i ? "/" : "") + parts[i];
  return path;
}

bool BuiltInResourceManager::exists(const std::string& name) const {
  const Text path = join(name);
  return path && FileManager::getInstance().exists(*path);
}

std::string BuiltInResourceManager::getBuiltInModelPath(const std::string& name) const {
  if (!assetRoot_)
    return name;
  return join(name).value_or(std::string());
}

std::shared_ptr<std::vector<std::string>> BuiltInResourceManager::list(const std::string&) const {
  return nullptr;
}

BuiltInResourceManager::Text BuiltInResourceManager::readFile(const std::string& path) const {
  if (!assetRoot_)
    return std::nullopt;
  const Text joined = join(path);
  const FileManager& files = FileManager::getInstance();
  // A refused name becomes a null stream, so it shares the exit of a file that fails to open.
  auto stream = joined ? files.openFileInputStream(*joined) : nullptr;
  if (!stream) {
    std::printf("open file failed, path: %s\n",
                joined.value_or(joinFileSeperator(*assetRoot_) + path).c_str());
    return std::nullopt;
  }
  return files.inputStreamToString(*stream);
}

}  // namespace lookhub::algorithm
