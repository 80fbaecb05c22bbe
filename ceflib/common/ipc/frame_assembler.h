// Puts frames back together from queue messages, for either end of the channel. Fed one
// message at a time; a message that ends one frame and starts the next leaves its surplus
// held, and the caller feeds the held bytes back as the next frame's first message.
// A first message that names an impossible length (not positive, over the limit) or holds
// no payload bytes is dropped whole; the next message starts a frame afresh, which is
// where a writer always starts its next frame. Empty messages (the channel's wake-ups)
// are skipped wherever they arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/packet_pool.h"

namespace ipc {

class FrameAssembler {
 public:
  enum class Result {
    kSkipped,   // empty message: nothing changed
    kPending,   // part of a frame taken; more is needed
    kComplete,  // a whole payload is ready: payload()
    kDropped,   // a first message with a bad length or no payload: dropped whole
    kNoMemory,  // the pool had no buffer for the payload
  };

  explicit FrameAssembler(LengthRule rule) : rule_(rule) {}

  // One queue message (at most kMaxMessageSize bytes).
  Result Feed(const uint8_t* message, size_t size);
  // Where the next message can be received straight into the payload (at least
  // kMaxMessageSize bytes are still missing), or null: then receive elsewhere and Feed.
  uint8_t* DirectTarget() {
    return in_frame() && payload_.size() - filled_ >= kMaxMessageSize ? payload_.data() + filled_
                                                                      : nullptr;
  }
  // The next message of |size| bytes was received at DirectTarget().
  Result FeedDirect(size_t size);
  // Feeds the held surplus as the next first message; *held_size gets its count.
  Result FeedHeld(size_t* held_size);

  // The complete payload after kComplete, followed by one zero byte; taken over by
  // TakePayload or dropped at the next Feed.
  const PacketBlock& payload() const { return payload_; }
  PacketBlock TakePayload() { return std::move(payload_); }

  bool in_frame() const { return payload_ && filled_ < payload_.size(); }
  size_t held_size() const { return held_size_; }
  // The surplus the last Feed put aside (0 when none), for the caller's log.
  size_t last_surplus() const { return last_surplus_; }
  // The length the last dropped message named.
  int32_t last_bad_length() const { return last_bad_length_; }
  // Forgets a partly collected frame and any held bytes.
  void Reset();

 private:
  size_t Append(const uint8_t* bytes, size_t size);

  const LengthRule rule_;
  PacketBlock payload_;
  size_t filled_ = 0;
  uint8_t held_[kMaxMessageSize];
  size_t held_size_ = 0;
  size_t last_surplus_ = 0;
  int32_t last_bad_length_ = 0;
};

}  // namespace ipc
