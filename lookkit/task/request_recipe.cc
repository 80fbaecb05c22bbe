/*
 * Holds the steps that several tasks share when they turn parameters into a GET request.
 */
#include "lookkit/task/request_recipe.h"

namespace lookhub::task::recipe {

void mergeExtra(util::RequestParams& params,
                const std::shared_ptr<std::map<std::string, std::string>>& extraParams) {
  // A null map means no extra parameters, and params stays as it was.
  if (!extraParams)
    return;
  for (const auto& [key, value] : *extraParams)
    params.put(key, value);
}

std::string serviceAddress(const EffectConfig& config, const char* path) {
  return config.get_host().value_or("null") + config.get_apiAddress().value_or("null") + path;
}

std::shared_ptr<bridge::network::NetRequest> getRequest(const EffectConfig& config,
                                                        const util::RequestParams& params,
                                                        const char* path) {
  return std::make_shared<bridge::network::NetRequest>(
      util::NetworkUtils::buildRequestUrl(params, serviceAddress(config, path)));
}

}  // namespace lookhub::task::recipe
