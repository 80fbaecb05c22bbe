#include "platform/velaengine/src/call_log.h"

namespace vela {

void CallLog::Add(const char* op, Json::Value args, int result) {
  Json::Value call(Json::objectValue);
  call["op"] = op;
  call["args"] = std::move(args);
  call["result"] = result;
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.append(std::move(call));
}

std::string CallLog::Text() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::lock_guard<std::mutex> lock(mutex_);
  return Json::writeString(builder, calls_);
}

}  // namespace vela
