// CallbackManager: the listeners of a configuration's running tasks, by task id. A caller
// stores its listener before the task is committed; the task looks it up when it reports
// and removes it after delivery. Every operation is atomic (a shared map); any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/listeners.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"

namespace lookhub::listener {

class CallbackManager {
 public:
  // Replaces an entry stored under the same id.
  void putLookHubBaseListener(const std::string& taskId, std::shared_ptr<core::Object> listener);
  // The entry under the id when it is an ILookHubBaseListener of T; empty otherwise. The
  // entry stays stored.
  template <typename T>
  std::shared_ptr<ILookHubBaseListener<T>> getLookHubBaseListener(const std::string& taskId) const {
    return std::dynamic_pointer_cast<ILookHubBaseListener<T>>(get(taskId));
  }
  // The entry under the id, whatever it implements; empty when there is none.
  std::shared_ptr<core::Object> get(const std::string& taskId) const;
  void removeLookHubBaseListener(const std::string& taskId);
  // Removes every entry; new ones may be stored afterwards.
  void destroy();

 private:
  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<core::Object>>
      listeners_;
};

}  // namespace lookhub::listener
