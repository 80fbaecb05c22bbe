#include "ceflib/common/close_status.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "base/girder/transfer_abort.h"

namespace util {
namespace {

struct CloseState {
  std::atomic<bool> closing{false};
  std::mutex mutex;  // over the stoppers
  std::vector<std::function<void()>> stoppers;
};

CloseState& State() {
  static CloseState* state = new CloseState();  // used by loops until the very end
  return *state;
}

}  // namespace

void SetCloseStatus(bool closing) {
  CloseState& s = State();
  std::vector<std::function<void()>> stoppers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    bool was = s.closing.exchange(closing);
    if (!closing) {
      girder::AllowTransfers();
      return;
    }
    if (was)
      return;
    stoppers = s.stoppers;
  }
  // Transfers in flight end now, so the joins below never wait on the network.
  girder::AbortTransfers();
  for (auto& stop : stoppers)
    stop();
}

bool GetCloseStatus() {
  return State().closing.load();
}

void AddCloseStopper(std::function<void()> stopper) {
  CloseState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.stoppers.push_back(std::move(stopper));
}

}  // namespace util
