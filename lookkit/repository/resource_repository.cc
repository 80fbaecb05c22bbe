/*
 * Starts the resource list fetch and the archive download, both by storing the listener,
 * committing a task that carries the same id and returning that id.
 */
#include "lookkit/repository/resource_repository.h"

#include "lookkit/repository/repository_tasks.h"
#include "lookkit/task/download_resource_task.h"
#include "lookkit/task/fetch_resource_list_task.h"

namespace lookhub::repository {

std::string ResourceRepository::fetchResourceList(std::shared_ptr<StringMap> extraParams,
                                                  ResourceListListener listener) {
  const std::string id = registerListener(*config_, listener);
  commitTask(*config_,
             std::make_shared<task::FetchResourceListTask>(config_, std::move(extraParams), id));
  return id;
}

// Returns as soon as the task is committed, so the archive may not be at zipPath yet. The address
// record is shared with the task, not copied, and should not be changed while the download is
// pending.
std::string ResourceRepository::downloadResource(std::shared_ptr<model::UrlModelWithPrefix> url,
                                                 std::string zipPath,
                                                 DownloadListener listener) {
  const std::string id = registerListener(*config_, listener);
  commitTask(*config_, std::make_shared<task::DownloadResourceTask>(config_, std::move(url),
                                                                    std::move(zipPath), id));
  return id;
}

}  // namespace lookhub::repository
