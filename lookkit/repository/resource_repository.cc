#include "lookkit/repository/resource_repository.h"

#include "lookkit/model/util/request_util.h"
#include "lookkit/task/download_resource_task.h"
#include "lookkit/task/fetch_resource_list_task.h"

namespace lookhub::repository {
namespace {

// A fresh task id with the listener, when given, stored under it.
std::string registerListener(const EffectConfig& config,
                             const std::shared_ptr<core::Object>& listener) {
  const std::string id = util::TaskUtil::getInstance().generateTaskId();
  if (listener)
    config.callbackManager()->putLookHubBaseListener(id, listener);
  return id;
}

}  // namespace

std::string ResourceRepository::fetchResourceList(std::shared_ptr<StringMap> extraParams,
                                                  ResourceListListener listener) {
  const std::string id = registerListener(*config_, listener);
  if (std::shared_ptr<task::TaskManager> manager = config_->get_taskManager())
    manager->commit(
        std::make_shared<task::FetchResourceListTask>(config_, std::move(extraParams), id));
  return id;
}

std::string ResourceRepository::downloadResource(std::shared_ptr<model::UrlModelWithPrefix> url,
                                                 std::string zipPath,
                                                 DownloadListener listener) {
  const std::string id = registerListener(*config_, listener);
  auto task =
      std::make_shared<task::DownloadResourceTask>(config_, std::move(url), std::move(zipPath), id);
  if (std::shared_ptr<task::TaskManager> manager = config_->get_taskManager())
    manager->commit(task);
  return id;
}

}  // namespace lookhub::repository
