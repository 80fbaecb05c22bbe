/*
 * Parses a channel payload as JSON, checks it in two stages and turns it into one extension call.
 * HandleData vets the envelope and HandleCallMethod the fields, so nothing is registered until the
 * whole request has passed. The callback is then entered in the open-call table and the
 * process-wide set before the extension runs, and the outcome of the call decides whether both
 * entries are withdrawn here.
 */
#include "extension/sdk/data_handle_server.h"

#include <string>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/json_read.h"
#include "extension/sdk/extension_manager_impl.h"
#include "extension/sdk/extension_method_callback.h"

namespace ipc {
namespace {

// An explicit JSON null counts as missing, so {"param": null} is dropped like a request without
// the key.
bool Present(const Json::Value& object, const char* key) {
  return object.isMember(key) && !object[key].isNull();
}

// A number that fits a signed 32-bit integer; a whole-valued decimal counts.
bool IsInt32(const Json::Value& value) {
  // 3.0 passes while 3.5 and 2147483648 fail, so the later asInt calls cannot throw on range.
  return value.isNumeric() && value.isInt();
}

}  // namespace

void DataHandleServer::HandleData(const char* data, int length) {
  if (!data || length <= 0)
    return;
  Json::Value root;
  // The copy is bounded by |length|, so |data| needs no NUL. Non-objects must stop here because
  // JsonCpp treats a key lookup in an array or number as an error.
  if (!util::ParseJson(std::string(data, size_t(length)), &root) || !root.isObject())
    return;
  if (!Present(root, "function") || !Present(root, "param") || !Present(root, "callback_info"))
    return;
  const Json::Value& function = root["function"];
  if (!function.isString() || function.asString() != "CallMethod")
    return;
  HandleCallMethod(root["param"], root["callback_info"]);
}

void DataHandleServer::HandleCallMethod(const Json::Value& param, const Json::Value& info) {
  if (!param.isObject() || !info.isObject())
    return;
  for (const char* key : {"extension_id", "method", "method_len", "args", "args_len"}) {
    if (!Present(param, key))
      return;
  }
  if (!param["extension_id"].isString() || !param["method"].isString() ||
      !IsInt32(param["method_len"]) || !IsInt32(param["args_len"]))
    return;
  for (const char* key : {"callback_id", "message_name", "browser_id"}) {
    if (!Present(info, key))
      return;
  }
  if (!IsInt32(info["callback_id"]) || !info["message_name"].isString() ||
      !IsInt32(info["browser_id"]))
    return;

  std::string extension_id = param["extension_id"].asString();
  std::string method = param["method"].asString();
  int method_len = param["method_len"].asInt();
  int args_len = param["args_len"].asInt();
  // The type of args is not checked: any non-null JSON value is written back as JSON text, so a
  // string arrives with its quotes.
  std::string args = param["args"].toStyledString();
  auto callback = std::make_shared<sdk_extension::ExtensionMethodCallback>(
      info["callback_id"].asInt(), info["message_name"].asString(), info["browser_id"].asInt(),
      calls_);
  // Must precede CallMethod: an extension may answer during the call, and Answer sends only if it
  // can take the call from this table.
  calls_->Add(callback->callback_id(), callback.get());
  // The local shared_ptr also keeps the object alive until this function returns, even when an
  // answer during the call drops the set's reference.
  sdk_extension::ExtensionMethodCallback::KeepUntilAnswered(callback);
  using Outcome = sdk_extension::ExtensionManagerImpl::CallOutcome;
  Outcome outcome = sdk_extension::ExtensionManagerImpl::GetInstance()->CallMethod(
      extension_id, method.c_str(), method_len, args.c_str(), args_len, callback.get());
  // No extension holds the callback (none took the call, or its method has returned and
  // answers no more): nothing can answer it.
  if (outcome != Outcome::kOpen) {
    // After an answer given during the call, Answer has already removed the callback from the set,
    // and Forget then returns without effect.
    calls_->Take(callback->callback_id(), callback.get());
    callback->Forget();
  }
}

}  // namespace ipc
