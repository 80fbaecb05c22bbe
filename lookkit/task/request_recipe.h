// The request recipe of the effect service's small requests: the caller's extra parameters
// merged into a query (each replacing one of the same key), the service address (host, API
// address and path, an unset part written "null") and the GET request of a query. Stateless;
// any thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/net_request.h"
#include "lookkit/model/util/request_util.h"

namespace lookhub::task::recipe {

void mergeExtra(util::RequestParams& params,
                const std::shared_ptr<std::map<std::string, std::string>>& extraParams);

std::string serviceAddress(const EffectConfig& config, const char* path);

std::shared_ptr<bridge::network::NetRequest> getRequest(const EffectConfig& config,
                                                        const util::RequestParams& params,
                                                        const char* path);

}  // namespace lookhub::task::recipe
