/*
 * Keeps a bounded, mutex-guarded queue of call records and writes it out as JSON text.
 */
#include "platform/velaengine/src/call_log.h"

namespace vela {

void CallLog::Add(const char* op, Json::Value args, int result) {
  Json::Value call(Json::objectValue);
  call["op"] = op;
  call["args"] = std::move(args);
  call["result"] = result;
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
  // Add appends one record, so removing one is enough to keep the limit.
  if (calls_.size() > static_cast<size_t>(kVelaLoopbackCallLogCalls))
    calls_.pop_front();
}

std::string CallLog::Text() {
  Json::StreamWriterBuilder builder;
  // Empty indentation puts the whole array on one line.
  builder["indentation"] = "";
  Json::Value list(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Json::Value& call : calls_)
    list.append(call);
  return Json::writeString(builder, list);
}

}  // namespace vela
