/*
 * Keeps the table of remote users' frame slots under one mutex and hands the slots out as shared
 * pointers, so a caller can go on using a slot after the table has dropped it. Remote stamps a
 * slot with a rising count at each feed, and that stamp decides which slot gives way when the
 * table is full; Find leaves the stamp alone.
 */
#include "pagehost/rtc/video_frame_slots.h"

VideoFrameSlots::VideoFrameSlots() : local_(std::make_shared<VideoFrameSlot>()) {}

std::shared_ptr<VideoFrameSlot> VideoFrameSlots::Remote(const std::string& uid) {
  std::shared_ptr<VideoFrameSlot> dropped;  // freed after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = remote_.find(uid);
  if (it == remote_.end()) {
    if (remote_.size() >= kMaxRemote) {
      auto oldest = remote_.begin();
      // A linear scan, cheap for at most kMaxRemote entries. With stamps 7, 3 and 9 the entry
      // stamped 3 goes. Stamps come from one counter under the lock, so no two entries share one.
      for (auto i = remote_.begin(); i != remote_.end(); ++i) {
        if (i->second.fed < oldest->second.fed)
          oldest = i;
      }
      dropped = std::move(oldest->second.slot);
      remote_.erase(oldest);
    }
    // The 0 never takes part in a comparison: the stamp below replaces it before the lock is
    // released.
    it = remote_.emplace(uid, Entry{std::make_shared<VideoFrameSlot>(), 0}).first;
  }
  it->second.fed = ++feeds_;
  return it->second.slot;
}

std::shared_ptr<VideoFrameSlot> VideoFrameSlots::Find(const std::string& uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = remote_.find(uid);
  return it == remote_.end() ? nullptr : it->second.slot;
}

void VideoFrameSlots::Drop(const std::string& uid) {
  // Declared before the lock and so destroyed after it: if this is the last owner, the slot and
  // its frame are freed without holding up other threads at the mutex.
  std::shared_ptr<VideoFrameSlot> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = remote_.find(uid);
  if (it == remote_.end())
    return;
  dropped = std::move(it->second.slot);
  remote_.erase(it);
}

size_t VideoFrameSlots::remote_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remote_.size();
}
