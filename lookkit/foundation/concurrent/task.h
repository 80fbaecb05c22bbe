// ITask: the unit a task manager runs: an identifier, the work, and cancellation.
// BaseTaskResult: the base of the records a synchronous task hands back.
#pragma once

#include <memory>
#include <string>

namespace tessel::foundation::concurrent {

class ITask {
 public:
  virtual ~ITask() = default;
  virtual std::string get_id() const = 0;
  virtual void run() = 0;
  virtual void cancel() = 0;
};

class BaseTaskResult {
 public:
  virtual ~BaseTaskResult() = default;
};

}  // namespace tessel::foundation::concurrent
