// One method call to an extension of the extension program, on the road a renderer's
// requests take at that moment: pagehost's own channel while it is up (the render-side
// handler's enabled flag), else the browser's relay. An answer is awaited only when a
// reply function for the road taken is given; it runs on the renderer thread.
//
// Threads: the renderer thread (the relay and its callback table take no lock).
#pragma once

#include <string>

#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/ipc/data_dispatch_render.h"

struct ExtensionReplies {
  ipc::DataDispatchRender::ReplyFunction channel = nullptr;
  BrowserCallRelay::Handler relay = nullptr;
};

// Sends |method| with |args| to |extension|; the request's callback record names the
// method and browser 1, with callback id 0 unless |replies| registers an answer.
void SendExtensionRequest(const std::string& extension,
                          const std::string& method,
                          const std::string& args,
                          const ExtensionReplies& replies = {});
