#include "platform/tarn/src/device_thread.h"

#include <pthread.h>

#include <utility>

namespace tarn {

DeviceThread::~DeviceThread() {
  Stop();
}

void DeviceThread::Start(const std::string& name, Body body) {
  Stop();
  auto stop = std::make_shared<StopSignal>();
  std::thread thread;
  {
    // The thread is made under the lock, so a body that stops its own device at once (a
    // callback on its first frame) waits until the thread is ours and finds it to stop.
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread keeps its own reference to the signal: a detached thread may outlive us.
    thread = std::thread([stop, name, body = std::move(body)]() {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body(*stop);
    });
    // A concurrent Start may have got here first; the later one wins.
    std::swap(thread, thread_);
    std::swap(stop, stop_);
  }
  Finish(thread, stop.get());
}

bool DeviceThread::Stop() {
  std::thread thread;
  std::shared_ptr<StopSignal> stop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(thread, thread_);
    std::swap(stop, stop_);
  }
  return Finish(thread, stop.get());
}

bool DeviceThread::Finish(std::thread& thread, StopSignal* stop) {
  if (!thread.joinable())
    return false;
  stop->Raise();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
  return true;
}

}  // namespace tarn
