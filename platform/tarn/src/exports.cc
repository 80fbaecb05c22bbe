// The library's one export, and the stop of every manager's threads when the process
// exits (or the library is unloaded).
#include <mutex>
#include <vector>

#include "platform/tarn/src/fake_device_manager.h"
#include "tarn/device_manager.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<tarn::FakeDeviceManager*> managers;
};

Registry& registry() {
  // Never destroyed: callers keep their managers until the process ends.
  static Registry* r = new Registry();
  return *r;
}

struct StopAtExit {
  ~StopAtExit() {
    std::vector<tarn::FakeDeviceManager*> managers;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      managers = registry().managers;
    }
    for (auto* manager : managers)
      manager->Shutdown();
  }
} stop_at_exit;

}  // namespace

extern "C" __attribute__((visibility("default"))) tarn::IDeviceManager* createDeviceManager() {
  try {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().managers.reserve(registry().managers.size() + 1);
    auto* manager = new tarn::FakeDeviceManager();
    registry().managers.push_back(manager);
    return manager;
  } catch (...) {
    return nullptr;
  }
}
