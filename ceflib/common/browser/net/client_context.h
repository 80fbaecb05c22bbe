// client::ClientContext: the browser services' process-wide context. This part of it sends
// ready-made monitoring batches (the usage report's) to the collector's batch endpoint.
#pragma once

#include <string>

namespace client {

class ClientContext {
 public:
  // The process-wide context, created on first use.
  static ClientContext* Get();
  virtual ~ClientContext() = default;

  // POSTs the batch text to config "vesper_host" + "/log/sentry/v2/api/vesper/batch/" with
  // no extra headers; the reply is not looked at and nothing is retried. Nothing without a
  // host. Runs on the browser's UI thread.
  void PostBatchLog(const std::string& body);

 protected:
  ClientContext() = default;
};

}  // namespace client
