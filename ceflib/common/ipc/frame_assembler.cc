/*
 * Copies queue messages into one pool block, sized from the frame's leading length, until filled_
 * reaches the block's size. Feed starts or continues a frame, FeedDirect counts bytes already
 * received in place, and FeedHeld replays surplus. Held surplus must be replayed before the next
 * message is fed, or bytes would be taken out of order.
 */
#include "ceflib/common/ipc/frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace ipc {

size_t FrameAssembler::Append(const uint8_t* bytes, size_t size) {
  size_t missing = payload_.size() - filled_;
  size_t used = std::min(missing, size);
  std::memcpy(payload_.data() + filled_, bytes, used);
  filled_ += used;
  last_surplus_ = size - used;
  if (last_surplus_) {
    std::memcpy(held_, bytes + used, last_surplus_);
    held_size_ = last_surplus_;
  }
  return used;
}

FrameAssembler::Result FrameAssembler::Feed(const uint8_t* message, size_t size) {
  last_surplus_ = 0;
  if (size == 0)
    return Result::kSkipped;
  size = std::min(size, kMaxMessageSize);
  if (!in_frame()) {
    payload_.Reset();
    filled_ = 0;
    int64_t length = size >= 4 ? GetInt32(message) : 0;
    // A first length of 8 means 4 payload bytes under kWholeFrame but 8 under kPayloadOnly. The
    // 64-bit type keeps the subtraction from overflowing on the most negative length.
    int64_t payload_size = rule_ == LengthRule::kWholeFrame ? length - 4 : length;
    if (size <= 4 || payload_size <= 0 || payload_size > int64_t(kMaxFramePayload)) {
      last_bad_length_ = static_cast<int32_t>(length);
      return Result::kDropped;
    }
    PacketBlock block = PacketBlock::Allocate(size_t(payload_size) + 1);
    if (!block)
      return Result::kNoMemory;
    // The zero byte stays behind the payload; the block's length is the payload's.
    block.data()[payload_size] = 0;
    block.Shorten(size_t(payload_size));
    payload_ = std::move(block);
    Append(message + 4, size - 4);
  } else {
    Append(message, size);
  }
  return in_frame() ? Result::kPending : Result::kComplete;
}

FrameAssembler::Result FrameAssembler::FeedDirect(size_t size) {
  last_surplus_ = 0;
  if (size == 0)
    return Result::kSkipped;
  filled_ += std::min(size, kMaxMessageSize);
  return in_frame() ? Result::kPending : Result::kComplete;
}

FrameAssembler::Result FrameAssembler::FeedHeld(size_t* held_size) {
  // Feed can write new surplus into held_ while it still reads its message, so the old surplus is
  // moved out first.
  uint8_t message[kMaxMessageSize];
  size_t size = held_size_;
  std::memcpy(message, held_, size);
  held_size_ = 0;
  if (held_size)
    *held_size = size;
  return Feed(message, size);
}

void FrameAssembler::Reset() {
  payload_.Reset();
  filled_ = 0;
  held_size_ = 0;
  last_surplus_ = 0;
}

}  // namespace ipc
