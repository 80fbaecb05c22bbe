/*
 * Parses a reply text as JSON and passes it to the dispatch method its "function" string names.
 * Routing checks nothing else in the reply; ReadMethodReply validates the remaining fields and
 * copies them into a plain struct.
 */
#include "ceflib/common/ipc/method_reply.h"

#include <memory>

#include "ceflib/common/ipc/data_dispatch.h"

namespace ipc {

namespace {

// A member that is present but null counts as missing.
bool Present(const Json::Value& object, const char* key) {
  return object.isMember(key) && !object[key].isNull();
}

}  // namespace

bool RouteMethodReply(const std::string& text, DataDispatch* dispatch) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value reply;
  // The object test must come before the key lookup, which JsonCpp does not allow on arrays or
  // plain values.
  if (!reader->parse(text.data(), text.data() + text.size(), &reply, nullptr) ||
      !reply.isObject() || !reply["function"].isString())
    return false;
  const std::string function = reply["function"].asString();
  if (function == "OnMethodError")
    dispatch->OnMethodError(reply);
  else if (function == "OnMethodSucceed")
    dispatch->OnMethodSucceed(reply);
  else
    return false;
  return true;
}

bool IsValidCallbackInfo(const Json::Value& info) {
  if (!info.isObject())
    return false;
  for (const char* key : {"callback_id", "message_name", "browser_id"}) {
    if (!Present(info, key))
      return false;
  }
  // isInt also refuses numbers outside the int range, so the later asInt calls cannot fail.
  return info["callback_id"].isInt() && info["browser_id"].isInt() &&
         info["message_name"].isString();
}

bool ReadMethodReply(const Json::Value& reply, bool error, MethodReply* out) {
  if (!reply.isObject() || !Present(reply, "msg") || !Present(reply, "callback_info") ||
      (error && !Present(reply, "error")))
    return false;
  const Json::Value& info = reply["callback_info"];
  if (!IsValidCallbackInfo(info))
    return false;
  out->info.callback_id = info["callback_id"].asInt();
  out->info.message_name = info["message_name"].asString();
  out->info.browser_id = info["browser_id"].asInt();
  // The message may be any JSON value and is written back as JSON, so a plain string keeps its
  // quotes.
  out->text = reply["msg"].toStyledString();
  out->error_is_int = error && reply["error"].isInt();
  // Code 0 also stands for a non-integer error; error_is_int tells the two apart.
  out->error_code = out->error_is_int ? reply["error"].asInt() : 0;
  return true;
}

}  // namespace ipc
