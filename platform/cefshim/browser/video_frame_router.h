// Carries video frames handed to the engine's frame entry to the pagehosts whose pages show
// that stream (owner, name). Each frame is copied once into a link frame payload that every
// pagehost's link shares. Per pagehost and stream at most one frame is on its way through
// the socket; while it is, the newest frame waits and replaces an older waiting one.
// Thread-safe: frames arrive on any thread, interest and write completions on the IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/link/video_frames.h"

namespace cefshim {

class VideoFrameRouter {
 public:
  // Queues a shared kVideoFrame payload on one pagehost's link; |written| must run once the
  // frame has been written or dropped (it may run at once, on any thread).
  using Sender = std::function<void(std::shared_ptr<const std::string> payload,
                                    std::function<void()> written)>;

  struct Counters {
    uint64_t refused = 0;   // frames refused by the checks
    uint64_t sent = 0;      // frames handed to a link (once per pagehost)
    uint64_t replaced = 0;  // waiting frames replaced by newer ones
  };

  // The browser process's one router.
  static VideoFrameRouter& Get();

  VideoFrameRouter() = default;
  VideoFrameRouter(const VideoFrameRouter&) = delete;
  VideoFrameRouter& operator=(const VideoFrameRouter&) = delete;

  // A pagehost's pages started (|shown|) or stopped showing (owner, name). |link| tells
  // the links of one browser apart (a restarted pagehost gets a new one); |sender| reaches it.
  void SetInterest(int browser_id,
                   int link,
                   const std::string& owner,
                   const std::string& name,
                   bool shown,
                   Sender sender);
  // The link |link| of |browser_id| has closed: its streams are forgotten.
  void RemoveLink(int browser_id, int link);

  // Checks one frame and hands it on; false when it was refused.
  bool Deliver(const std::string& owner,
               const std::string& name,
               const I420Picture& picture,
               int rotation,
               int64_t render_time_ms);

  Counters counters() const;
  // How many pagehosts show (owner, name).
  size_t ViewerCount(const std::string& owner, const std::string& name) const;

 private:
  using StreamKey = std::pair<std::string, std::string>;
  struct Slot {
    Sender sender;
    bool busy = false;  // a frame is on its way through the socket
    std::shared_ptr<const std::string> waiting;
    bool gone = false;
  };
  struct Viewer {
    int link = 0;
    std::map<StreamKey, std::shared_ptr<Slot>> streams;
  };

  // Runs |slot|'s sender with |payload|; the completion hands on what waits meanwhile.
  void Send(const std::shared_ptr<Slot>& slot, std::shared_ptr<const std::string> payload);
  void OnWritten(const std::shared_ptr<Slot>& slot);

  mutable std::mutex mutex_;
  std::map<int, Viewer> viewers_;  // by browser id
  Counters counters_;
};

}  // namespace cefshim
