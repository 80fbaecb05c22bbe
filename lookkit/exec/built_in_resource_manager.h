// BuiltInResourceManager: read access to the models and configuration files a host ships in
// a folder of its own (the asset root). Names come from the service and from effects, so a
// name that is not a relative path inside the root ("..", an absolute path) is not there.
// Holds only values set at construction; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/runtime/object.h"

namespace lookhub::algorithm {

// An object so that the function table can hand one across.
class BuiltInResourceManager : public core::Object {
 public:
  using Text = std::optional<std::string>;

  BuiltInResourceManager(std::shared_ptr<void> appContext, Text exclusionPattern)
      : appContext_(std::move(appContext)), exclusionPattern_(std::move(exclusionPattern)) {}
  BuiltInResourceManager(std::shared_ptr<void> appContext, Text exclusionPattern, Text assetRoot)
      : appContext_(std::move(appContext)),
        exclusionPattern_(std::move(exclusionPattern)),
        assetRoot_(std::move(assetRoot)) {}

  // False without an asset root or for a name outside it.
  bool exists(const std::string& name) const;
  // The joined path; the name unchanged without an asset root; empty for a name outside it.
  std::string getBuiltInModelPath(const std::string& name) const;
  std::string getBuiltInPath(const std::string& name) const { return name; }
  // Always absent.
  std::shared_ptr<std::vector<std::string>> list(const std::string& folder) const;
  // The whole file as UTF-8 text; absent without an asset root, for a name outside it, or
  // when it cannot be opened (a line saying so goes to standard output).
  Text readFile(const std::string& path) const;

  const Text& get_assetRoot() const { return assetRoot_; }

 private:
  // assetRoot + "/" + name, when there is a root and the name stays inside it.
  Text join(const std::string& name) const;

  std::shared_ptr<void> appContext_;
  Text exclusionPattern_;
  Text assetRoot_;
};

}  // namespace lookhub::algorithm
