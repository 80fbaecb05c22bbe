#include "extension/sdk/extension_method_callback.h"

#include <mutex>
#include <unordered_map>

#include <json/json.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/json_read.h"
#include "extension/ipc/context.h"
#include "extension/sdk/open_call_table.h"

namespace sdk_extension {
namespace {

// Callbacks handed to extensions and not answered yet. Made once and never destroyed, so a
// late answer during exit still finds it.
struct Outstanding {
  std::mutex mutex;
  std::unordered_map<const ExtensionMethodCallback*, std::shared_ptr<ExtensionMethodCallback>>
      calls;
};

Outstanding& OutstandingCalls() {
  static Outstanding* outstanding = new Outstanding;
  return *outstanding;
}

}  // namespace

void ExtensionMethodCallback::KeepUntilAnswered(
    const std::shared_ptr<ExtensionMethodCallback>& callback) {
  std::lock_guard<std::mutex> lock(OutstandingCalls().mutex);
  OutstandingCalls().calls[callback.get()] = callback;
}

void ExtensionMethodCallback::Forget() {
  std::shared_ptr<ExtensionMethodCallback> released;  // may be the last: goes after the lock
  std::lock_guard<std::mutex> lock(OutstandingCalls().mutex);
  auto it = OutstandingCalls().calls.find(this);
  if (it == OutstandingCalls().calls.end())
    return;
  released = std::move(it->second);
  OutstandingCalls().calls.erase(it);
}

size_t ExtensionMethodCallback::HeldCount() {
  std::lock_guard<std::mutex> lock(OutstandingCalls().mutex);
  return OutstandingCalls().calls.size();
}

ExtensionMethodCallback::ExtensionMethodCallback(int callback_id,
                                                 const std::string& message_name,
                                                 int browser_id,
                                                 std::weak_ptr<ipc::OpenCallTable> table)
    : callback_id_(callback_id),
      message_name_(message_name),
      browser_id_(browser_id),
      table_(std::move(table)) {}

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
  std::shared_ptr<ipc::OpenCallTable> table = table_.lock();
  if (table && table->Take(callback_id_, this)) {
    if (std::shared_ptr<ipc::ChannelServer> server = ipc::Context::GetInstance()->channel_server())
      server->SendBlock(std::move(frame), ipc::ChannelServer::kSendInOrder);
  } else {
    util::SCString("ExtensionMethodCallback::Answer",
                   "late answer not sent " + std::to_string(callback_id_));
  }
  table.reset();
  // The extension is done with this object: the set's reference goes, which may be the
  // last, so nothing follows.
  Forget();
}

}  // namespace sdk_extension
