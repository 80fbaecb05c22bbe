// Hand-run UI and IO threads for unit tests: both queues live on the test's own thread, and
// CefCurrentlyOn answers for whichever of the two is "current" (the UI thread by default,
// the IO thread while RunOn(TID_IO, ...) or an IO task runs).
#pragma once

#include <functional>
#include <memory>

#include "include/cef_task.h"

namespace cefshim {
namespace fakes {

class FakeThreads {
 public:
  FakeThreads();
  ~FakeThreads();
  FakeThreads(const FakeThreads&) = delete;
  FakeThreads& operator=(const FakeThreads&) = delete;

  // Runs every due UI and IO task, including ones posted meanwhile; answers how many ran.
  size_t RunUntilIdle();
  // Runs |fn| now as if on |id| (TID_UI or TID_IO).
  void RunOn(CefThreadId id, const std::function<void()>& fn);
  size_t PendingCount(CefThreadId id) const;

 private:
  class Runner;
  std::shared_ptr<Runner> ui_;
  std::shared_ptr<Runner> io_;
};

// Runs |fn| at once as if on |id| while FakeThreads are set up (CefCurrentlyOn(id) is true
// inside); without FakeThreads it just runs |fn|.
void RunAs(CefThreadId id, const std::function<void()>& fn);

}  // namespace fakes
}  // namespace cefshim
