/*
 * Puts together the GET request for the resource list from the configuration's common parameters
 * and the caller's extras, while running the request and handling the answer stay with the base
 * task.
 */
#include "lookkit/task/fetch_resource_list_task.h"

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// The base is initialised first, so *config is still readable there before the pointer moves into
// config_.
FetchResourceListTask::FetchResourceListTask(std::shared_ptr<EffectConfig> config,
                                             std::shared_ptr<StringMap> extraParams,
                                             std::string taskFlag)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      extraParams_(std::move(extraParams)) {}

std::shared_ptr<bridge::network::NetRequest> FetchResourceListTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  recipe::mergeExtra(params, extraParams_);
  return recipe::getRequest(*config_, params, NetConstants::PATH_RESOURCE);
}

}  // namespace lookhub::task
