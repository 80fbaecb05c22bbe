#include "extension/sdk/extension_method_callback.h"

#include <json/json.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/util/json_read.h"
#include "extension/ipc/context.h"
#include "extension/sdk/data_handle_server.h"

namespace sdk_extension {

ExtensionMethodCallback::ExtensionMethodCallback(int callback_id,
                                                 const std::string& message_name,
                                                 int browser_id,
                                                 ipc::DataHandleServer* owner)
    : callback_id_(callback_id),
      message_name_(message_name),
      browser_id_(browser_id),
      owner_(owner) {}

void ExtensionMethodCallback::OnMethodError(int error_code, const char* message, int length) {
  Answer("OnMethodError", &error_code, message, length);
}

void ExtensionMethodCallback::OnMethodSucceed(const char* message, int length) {
  Answer("OnMethodSucceed", nullptr, message, length);
}

std::string ExtensionMethodCallback::BuildReply(const char* function,
                                                const int* error_code,
                                                const char* message,
                                                int length) const {
  Json::Value reply(Json::objectValue);
  reply["function"] = function;
  if (error_code)
    reply["error"] = *error_code;
  reply["len"] = length;
  Json::Value info(Json::objectValue);
  info["callback_id"] = callback_id_;
  info["message_name"] = message_name_;
  info["browser_id"] = browser_id_;
  reply["callback_info"] = info;
  // The text up to its NUL, as JSON when it is JSON, else as a string.
  std::string text = message ? std::string(message) : std::string();
  Json::Value msg;
  if (!util::ParseJson(text, &msg))
    msg = text;
  reply["msg"] = msg;
  return reply.toStyledString();
}

void ExtensionMethodCallback::Answer(const char* function,
                                     const int* error_code,
                                     const char* message,
                                     int length) {
  if (answered_.exchange(true))
    return;  // an extension answers once; a second answer would reach another call
  ipc::PacketBlock frame =
      ipc::EncodeMethodReplyFrame(BuildReply(function, error_code, message, length));
  if (!frame) {
    answered_ = false;  // nothing sent: the call stays open
    return;
  }
  if (std::shared_ptr<ipc::ChannelServer> server = ipc::Context::GetInstance()->channel_server())
    server->SendBlock(std::move(frame), ipc::ChannelServer::kSendInOrder);
  owner_->RemoveCallback(callback_id_, this);
}

}  // namespace sdk_extension
