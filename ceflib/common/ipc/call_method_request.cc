#include "ceflib/common/ipc/call_method_request.h"

#include <exception>
#include <memory>

#include "base/os/json_depth.h"

namespace ipc {
namespace {

// The request holds the arguments two levels down (its object, then "param"); the extension
// program refuses a request nested deeper than the shared bound, which would leave the call
// unanswered.
constexpr int kMaxArgsNesting = plat::kMaxJsonNesting - 2;

// The page's argument text as JSON. Text nested deeper than the request can carry stays
// text: jsoncpp also throws past its own depth limit, and the relay runs on the engine's IO
// thread.
bool ParseArgs(const std::string& args, Json::Value* parsed) {
  if (!plat::JsonNestingWithin(args, kMaxArgsNesting))
    return false;
  try {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(args.data(), args.data() + args.size(), parsed, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Json::Value MakeCallbackInfo(const CallbackInfo& info) {
  Json::Value value(Json::objectValue);
  value["callback_id"] = info.callback_id;
  value["message_name"] = info.message_name;
  value["browser_id"] = info.browser_id;
  return value;
}

std::string BuildCallMethodRequest(const std::string& extension_id,
                                   const std::string& method,
                                   const std::string& args,
                                   const CallbackInfo& info) {
  Json::Value param(Json::objectValue);
  param["extension_id"] = extension_id;
  param["method"] = method;
  param["method_len"] = static_cast<int>(method.size());
  Json::Value parsed;
  if (ParseArgs(args, &parsed))
    param["args"] = parsed;
  else
    param["args"] = args;
  param["args_len"] = static_cast<int>(args.size());
  Json::Value root(Json::objectValue);
  root["function"] = "CallMethod";
  root["param"] = param;
  root["callback_info"] = MakeCallbackInfo(info);
  return root.toStyledString();
}

}  // namespace ipc
