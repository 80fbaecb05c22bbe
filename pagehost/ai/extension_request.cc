/*
 * Picks the road for one extension request at the moment of the call and registers the reply
 * function in that road's own callback table, so the id sent along belongs to the table of the
 * road taken.
 */
#include "pagehost/ai/extension_request.h"

#include "pagehost/ipc/client_handler_render.h"

void SendExtensionRequest(const std::string& extension,
                          const std::string& method,
                          const std::string& args,
                          const ExtensionReplies& replies) {
  ipc::ClientHandlerRender* channel = ipc::ClientHandlerRender::GetInstance();
  if (channel->IsExtensionEnabled()) {
    ipc::CallbackInfo info;
    info.message_name = method;
    info.browser_id = 1;
    if (replies.channel)
      info.callback_id =
          ipc::DataDispatchRender::GetInstance()->AddCallback(replies.channel, nullptr, nullptr);
    channel->CallMethod(extension, method, args, info);
    return;
  }
  // A reply given just for the channel is not used on this road, and the request then goes out
  // with id 0.
  int32_t id = 0;
  if (replies.relay)
    id = BrowserCallRelay::GetInstance()->AddCallback(replies.relay, nullptr, nullptr);
  BrowserCallRelay::GetInstance()->CallMethod(extension, method, args, id);
}
