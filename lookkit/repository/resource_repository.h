// ResourceRepository: the facade's resource requests, the resource list and the download of
// one resource archive. Each request takes a fresh task id, stores the caller's listener
// under it, commits the task to the configuration's task manager and returns the id; the
// task delivers later on the main looper. Any thread may call it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/model/records.h"
#include "lookkit/model/url_model_with_prefix.h"

namespace lookhub::repository {

class ResourceRepository {
 public:
  using StringMap = std::map<std::string, std::string>;
  using ResourceListListener =
      std::shared_ptr<listener::ILookHubBaseListener<std::shared_ptr<model::ResourceListModel>>>;
  using DownloadListener = std::shared_ptr<listener::ILookHubBaseListener<float>>;

  explicit ResourceRepository(std::shared_ptr<EffectConfig> config) : config_(std::move(config)) {}

  // The resource list ("/lumo/resource") with the extra parameters.
  std::string fetchResourceList(std::shared_ptr<StringMap> extraParams,
                                ResourceListListener listener);
  // One resource archive from its addresses, written to zipPath; the listener hears 1.0 or
  // the failure of the last address.
  std::string downloadResource(std::shared_ptr<model::UrlModelWithPrefix> url,
                               std::string zipPath,
                               DownloadListener listener);

 private:
  std::shared_ptr<EffectConfig> config_;
};

}  // namespace lookhub::repository
