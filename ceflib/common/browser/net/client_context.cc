#include "ceflib/common/browser/net/client_context.h"

#include "ceflib/common/config.h"
#include "ceflib/common/util/url_requester.h"

namespace client {

ClientContext* ClientContext::Get() {
  static ClientContext* context = new ClientContext();  // kept for the life of the process
  return context;
}

void ClientContext::PostBatchLog(const std::string& body) {
  std::string host = util::GetVesperHost();
  if (host.empty())
    return;
  util::GetUrlRequester()->Post(host + "/log/sentry/v2/api/vesper/batch/", body, util::UrlHeaders(),
                                nullptr);
}

}  // namespace client
