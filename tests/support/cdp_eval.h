// cdp_eval: evaluates one script expression in a page of a browser that serves the remote
// debugging protocol on 127.0.0.1:<port>, for end-to-end checks of page state. It asks
// /json/list for the page targets, opens the chosen target's WebSocket and sends one
// Runtime.evaluate (value returned by value, promises awaited).
//
// Runs a local Qt event loop while it waits, so it may be called on the thread of a browser
// living in the same process. Needs a QCoreApplication.
#pragma once

#include <string>

namespace testsupport {

struct CdpResult {
  bool ok = false;
  // The value: a string as it is, anything else as compact JSON ("64", "true", "null").
  std::string value;
  // Why it failed: no target, no connection, an exception in the page, a time-out.
  std::string error;
};

// Evaluates |expression| in the first page target whose URL contains |url_part| (any page
// when empty). Gives up after |timeout_ms|.
CdpResult CdpEvaluate(int port,
                      const std::string& expression,
                      const std::string& url_part = std::string(),
                      int timeout_ms = 10000);

}  // namespace testsupport
