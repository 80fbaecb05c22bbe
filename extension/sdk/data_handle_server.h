// The extension program's request handler: checks each "CallMethod" request, keeps the
// call's result callback under its callback id and hands the call to the extension
// manager. A request that fails a check is dropped without a reply.
//
// Open calls are kept in an OpenCallTable (bounded; see there). A call that attached no
// extension, or whose extension says it is over when its method returns
// (sdk::extension::kCallEnded), leaves it at once. Otherwise the callback lives until its
// extension answers, even when the table has forgotten its call or this handler is gone.
// HandleData runs on the channel's dispatch thread; answers come from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include <json/json.h>

#include "ceflib/common/ipc/data_handle.h"
#include "extension/sdk/open_call_table.h"

namespace ipc {

class DataHandleServer : public DataHandle {
 public:
  static constexpr size_t kMaxOpenCalls = OpenCallTable::kMaxOpenCalls;
  static constexpr int64_t kMaxOpenCallAgeMs = OpenCallTable::kMaxOpenCallAgeMs;
  using Clock = OpenCallTable::Clock;

  void HandleData(const char* data, int length) override;

  size_t open_calls() const { return calls_->size(); }
  // For tests: the clock that ages the table.
  void SetNowForTesting(Clock::time_point (*now)()) { calls_->SetNowForTesting(now); }

 private:
  void HandleCallMethod(const Json::Value& param, const Json::Value& callback_info);

  // Shared with the callbacks, which hold it weakly: an answer after the handler is gone
  // finds no table.
  const std::shared_ptr<OpenCallTable> calls_ = std::make_shared<OpenCallTable>();
};

}  // namespace ipc
