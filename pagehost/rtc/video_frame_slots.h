// VideoFrameSlots: the live-class object's frame caches, one for the local camera and one
// per remote user, so a task that delivers a remote frame always delivers that user's
// newest frame under that user's id. Each slot remembers whether a delivery task is on its
// way, so a burst of frames posts one task, which delivers the newest. At most
// kMaxRemote remote slots are kept: a new user's slot replaces the one fed longest ago;
// a user who leaves drops theirs.
//
// Threads: slots are looked up on the delivering thread and the renderer thread under the
// table's lock; a slot's cache has its own lock and busy mark (I420FrameCache).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pagehost/bridges/i420_frame_cache.h"

struct VideoFrameSlot {
  I420FrameCache cache;
  // A delivery task is posted and has not yet started reading the cache.
  std::atomic<bool> pending{false};
};

class VideoFrameSlots {
 public:
  static constexpr size_t kMaxRemote = 16;

  VideoFrameSlots();

  std::shared_ptr<VideoFrameSlot> Local() const { return local_; }
  // The slot of remote user |uid|, made when missing; marks it as just fed.
  std::shared_ptr<VideoFrameSlot> Remote(const std::string& uid);
  // The slot of |uid| now, or null.
  std::shared_ptr<VideoFrameSlot> Find(const std::string& uid) const;
  void Drop(const std::string& uid);
  size_t remote_count() const;

 private:
  struct Entry {
    std::shared_ptr<VideoFrameSlot> slot;
    uint64_t fed = 0;
  };
  const std::shared_ptr<VideoFrameSlot> local_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> remote_;  // under mutex_
  uint64_t feeds_ = 0;                   // under mutex_
};
