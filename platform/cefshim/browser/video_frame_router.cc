/*
 * Hands each captured picture to the browsers that show its stream, encoded once and shared
 * between them. SetInterest and RemoveLink keep the table of viewers, and Deliver looks streams up
 * in it and starts the sends. Each viewer's stream has a slot with at most one frame being written
 * and one waiting, so a slow viewer skips frames instead of building a queue. OnWritten sends the
 * waiting frame or marks the slot idle. One mutex guards the table, the slots' state and the
 * counters, and it is released before a sender runs.
 */
#include "browser/video_frame_router.h"

#include <vector>

#include "include/base/cef_logging.h"
#include "include/cef_ems_provider_manager.h"

namespace cefshim {

// Being never destroyed is what lets a sender's completion hold a plain pointer to the router,
// however late it comes.
VideoFrameRouter& VideoFrameRouter::Get() {
  static VideoFrameRouter* router = new VideoFrameRouter();  // never destroyed
  return *router;
}

void VideoFrameRouter::SetInterest(int browser_id,
                                   int link,
                                   const std::string& owner,
                                   const std::string& name,
                                   bool shown,
                                   Sender sender) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates an entry if the browser has none, even when the call only hides a stream; the empty
  // check further down removes it again.
  Viewer& viewer = viewers_[browser_id];
  if (viewer.link != link) {
    // A new pagehost of this browser: what the old one showed is over.
    for (auto& entry : viewer.streams)
      entry.second->gone = true;
    viewer.streams.clear();
    viewer.link = link;
  }
  const StreamKey key(owner, name);
  auto it = viewer.streams.find(key);
  if (!shown) {
    if (it != viewer.streams.end()) {
      // Erasing alone is not enough: Deliver or a running completion may still hold the slot, and
      // the mark stops a waiting frame from following.
      it->second->gone = true;
      viewer.streams.erase(it);
    }
    if (viewer.streams.empty())
      viewers_.erase(browser_id);
    return;
  }
  // Showing a stream that is already shown on this link changes nothing: the slot keeps its first
  // sender and its write in progress.
  if (it == viewer.streams.end()) {
    auto slot = std::make_shared<Slot>();
    slot->sender = std::move(sender);
    viewer.streams.emplace(key, std::move(slot));
  }
}

void VideoFrameRouter::RemoveLink(int browser_id, int link) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = viewers_.find(browser_id);
  // A late notice about an old link must not remove what the browser's newer pagehost shows.
  if (it == viewers_.end() || it->second.link != link)
    return;
  for (auto& entry : it->second.streams)
    entry.second->gone = true;
  viewers_.erase(it);
}

// False means the names or the picture were refused. True covers a frame that was sent, one left
// waiting and one nobody shows.
bool VideoFrameRouter::Deliver(const std::string& owner,
                               const std::string& name,
                               const I420Picture& picture,
                               int rotation,
                               int64_t render_time_ms) {
  if (owner.empty() || name.empty() || owner.size() > kMaxVideoNameLength ||
      name.size() > kMaxVideoNameLength || !IsUsableI420(picture)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.refused;
    return false;
  }
  const StreamKey key(owner, name);
  auto shown = [this, &key] {
    for (const auto& viewer : viewers_) {
      if (viewer.second.streams.count(key))
        return true;
    }
    return false;
  };
  {
    // This first look only saves the encoding. The lock is not held while encoding, so viewers may
    // come or go meanwhile and are looked up again below.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shown())
      return true;  // nobody shows it: nothing to copy
  }
  auto payload = std::make_shared<const std::string>(
      EncodeVideoFrame(owner, name, picture, rotation, render_time_ms));
  std::vector<std::shared_ptr<Slot>> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& viewer : viewers_) {
      auto it = viewer.second.streams.find(key);
      if (it == viewer.second.streams.end())
        continue;
      Slot& slot = *it->second;
      // If frames 2 and 3 arrive while 1 is being written, 2 waits and is then replaced by 3:
      // replaced rises by one, and 3 goes out when 1 is done.
      if (slot.busy) {
        if (slot.waiting)
          ++counters_.replaced;
        slot.waiting = payload;
        continue;
      }
      // Set under the lock, so a Deliver on another thread finds the slot taken and leaves its
      // frame waiting rather than starting a second write.
      slot.busy = true;
      ++counters_.sent;
      ready.push_back(it->second);
    }
  }
  // Senders run outside the lock: a completion may come back at once.
  for (const auto& slot : ready)
    Send(slot, payload);
  return true;
}

void VideoFrameRouter::Send(const std::shared_ptr<Slot>& slot,
                            std::shared_ptr<const std::string> payload) {
  // The completion holds the slot weakly, so once the slot has been dropped everywhere else a late
  // call does nothing.
  std::weak_ptr<Slot> weak = slot;
  slot->sender(std::move(payload), [this, weak] {
    if (std::shared_ptr<Slot> s = weak.lock())
      OnWritten(s);
  });
}

void VideoFrameRouter::OnWritten(const std::shared_ptr<Slot>& slot) {
  std::shared_ptr<const std::string> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only here does a slot become idle. When a frame is waiting, busy stays true across the
    // handover, so no other frame can slip in between.
    if (slot->gone || !slot->waiting) {
      slot->busy = false;
      slot->waiting = nullptr;
      return;
    }
    next = std::move(slot->waiting);
    slot->waiting = nullptr;
    ++counters_.sent;
  }
  // Sent after the lock is released: a sender that completes at once comes back into this method,
  // which takes the same mutex.
  Send(slot, std::move(next));
}

VideoFrameRouter::Counters VideoFrameRouter::counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

size_t VideoFrameRouter::ViewerCount(const std::string& owner, const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  // A browser holds a stream at most once, so the sum is the number of browsers showing it.
  for (const auto& viewer : viewers_)
    count += viewer.second.streams.count(StreamKey(owner, name));
  return count;
}

}  // namespace cefshim

// C entry for captured frames: 0 when Deliver takes the frame, -1 when it refuses it. The names
// come with their lengths and need no terminating null.
extern "C" int cef_ems_provider_manager_onincomingcapturedi420data(const char* owner,
                                                                   int owner_length,
                                                                   const char* name,
                                                                   int name_length,
                                                                   const uint8_t* y_plane,
                                                                   const uint8_t* u_plane,
                                                                   const uint8_t* v_plane,
                                                                   int y_stride,
                                                                   int u_stride,
                                                                   int v_stride,
                                                                   int width,
                                                                   int height,
                                                                   float /*frame_rate*/,
                                                                   int rotation,
                                                                   int64_t render_time_ms,
                                                                   int /*reserved*/) {
  cefshim::VideoFrameRouter& router = cefshim::VideoFrameRouter::Get();
  // Checked before any string is built, as a null pointer or a negative length must not reach the
  // std::string constructor. Bad names become empty ones.
  const bool names_ok = owner && name && owner_length >= 1 && name_length >= 1 &&
                        static_cast<size_t>(owner_length) <= cefshim::kMaxVideoNameLength &&
                        static_cast<size_t>(name_length) <= cefshim::kMaxVideoNameLength;
  // Only the plane pointers are copied, not the pixels, so the caller's planes must stay valid
  // until Deliver returns.
  cefshim::I420Picture picture;
  picture.y = y_plane;
  picture.u = u_plane;
  picture.v = v_plane;
  picture.y_stride = y_stride;
  picture.u_stride = u_stride;
  picture.v_stride = v_stride;
  picture.width = width;
  picture.height = height;
  // Deliver counts the refusal (empty names are refused there too).
  const bool taken = router.Deliver(names_ok ? std::string(owner, owner_length) : std::string(),
                                    names_ok ? std::string(name, name_length) : std::string(),
                                    picture, rotation, render_time_ms);
  return taken ? 0 : -1;
}
