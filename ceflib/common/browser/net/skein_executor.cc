#include "ceflib/common/browser/net/skein_executor.h"

namespace {

void ExecuteThunk(Cronet_ExecutorPtr self, Cronet_RunnablePtr runnable) {
  static_cast<SkeinExecutor*>(Cronet_Executor_GetClientContext(self))->Execute(runnable);
}

}  // namespace

SkeinExecutor::SkeinExecutor() {
  worker_ = std::thread([this] { Loop(); });
  executor_ = Cronet_Executor_CreateWith(&ExecuteThunk);
  Cronet_Executor_SetClientContext(executor_, this);
}

SkeinExecutor::~SkeinExecutor() {
  Stop();
  Cronet_Executor_Destroy(executor_);
}

void SkeinExecutor::Execute(Cronet_RunnablePtr runnable) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_) {
      queue_.push_back(runnable);
      // Woken under the lock: once the worker can take a request's terminal event, the
      // handler may stop and free this executor, so nothing here may touch it after the
      // unlock.
      wake_.notify_all();
      return;
    }
  }
  Cronet_Runnable_Destroy(runnable);
}

void SkeinExecutor::Loop() {
  for (;;) {
    Cronet_RunnablePtr runnable;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_)
        break;
      runnable = queue_.front();
      queue_.pop_front();
    }
    Cronet_Runnable_Run(runnable);
    Cronet_Runnable_Destroy(runnable);
  }
  std::deque<Cronet_RunnablePtr> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  for (Cronet_RunnablePtr runnable : left)
    Cronet_Runnable_Destroy(runnable);
}

void SkeinExecutor::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable())
    worker_.join();
}
