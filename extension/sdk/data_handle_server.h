// The extension program's request handler: checks each "CallMethod" request, keeps the
// call's result callback under its callback id and hands the call to the extension
// manager. A request that fails a check is dropped without a reply.
//
// The table of open calls is bounded. A call that attached no extension is released at
// once (nobody holds its callback). Other calls stay until answered, since an extension
// may answer later from another thread; but calls that are never answered would make the
// table grow for ever, so beyond kMaxOpenCalls entries, or after kMaxOpenCallAgeMs, the
// oldest entry is released and logged.
// HandleData runs on the channel's dispatch thread; answers come from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include <json/json.h>

#include "ceflib/common/ipc/data_handle.h"
#include "extension/sdk/extension_method_callback.h"

namespace ipc {

class DataHandleServer : public DataHandle {
 public:
  static constexpr size_t kMaxOpenCalls = 4096;
  static constexpr int64_t kMaxOpenCallAgeMs = 30 * 60 * 1000;

  void HandleData(const char* data, int length) override;

  // Removes the entry of |callback_id| when it still holds |callback|.
  void RemoveCallback(int callback_id, const sdk_extension::ExtensionMethodCallback* callback);
  size_t open_calls() const;

  // For tests: the clock that ages the table.
  using Clock = std::chrono::steady_clock;
  void SetNowForTesting(Clock::time_point (*now)()) { now_ = now; }

 private:
  struct Entry {
    std::shared_ptr<sdk_extension::ExtensionMethodCallback> callback;
    Clock::time_point added;
    std::list<int>::iterator order;
  };

  void HandleCallMethod(const Json::Value& param, const Json::Value& callback_info);
  void AddCallback(const std::shared_ptr<sdk_extension::ExtensionMethodCallback>& callback);
  void EraseLocked(std::map<int, Entry>::iterator it);

  mutable std::mutex mutex_;
  std::map<int, Entry> callbacks_;
  std::list<int> order_;  // callback ids, oldest first
  Clock::time_point (*now_)() = &Clock::now;
};

}  // namespace ipc
