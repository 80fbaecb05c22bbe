/*
 * Sends and receives byte strings over two boost message queues, named after the channel with
 * "cmd" and "video" appended. Put and Take move single messages; WritePieces and ReadFrame build
 * frames on them, cutting a frame into messages and joining it again. A frame starts with a
 * little-endian length, which counts just the payload on the command queue but also its own four
 * bytes on the video queue.
 */
#include "tests/support/raw_channel_peer.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace testsupport {
namespace bip = boost::interprocess;

namespace {

constexpr size_t kMessage = 4096;

// The buffer must be no smaller than the queue's largest message, or boost throws instead of
// receiving. The deadline is an absolute UTC time, as the timed calls expect.
std::optional<std::string> Take(bip::message_queue& queue, int timeout_ms) {
  std::string buffer(kMessage, '\0');
  bip::message_queue::size_type size = 0;
  unsigned int priority = 0;
  auto deadline = boost::posix_time::microsec_clock::universal_time() +
                  boost::posix_time::milliseconds(timeout_ms);
  if (!queue.timed_receive(&buffer[0], buffer.size(), size, priority, deadline))
    return std::nullopt;
  buffer.resize(size);
  return buffer;
}

// Waits up to 5 s for room in a full queue, then answers false.
bool Put(bip::message_queue& queue, const std::string& bytes) {
  auto deadline =
      boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(5);
  return queue.timed_send(bytes.data(), bytes.size(), 0, deadline);
}

// A frame of 5004 bytes goes out as messages of 4096 and 908 bytes.
void WritePieces(bip::message_queue& queue, const std::string& frame) {
  for (size_t at = 0; at < frame.size(); at += kMessage)
    Put(queue, frame.substr(at, kMessage));
}

// For a payload of 5000 bytes the length is 5004 when |whole| is set and 5000 otherwise; rest is
// 5000 either way. The first message yields 4092 payload bytes and the next 908. The time-out
// applies to each message anew, not to the frame.
std::optional<std::string> ReadFrame(bip::message_queue& queue, int timeout_ms, bool whole) {
  std::optional<std::string> first;
  do {
    first = Take(queue, timeout_ms);
  } while (first && first->empty());  // wake messages
  // The four length bytes must arrive together in the first message that is not empty.
  if (!first || first->size() < 4)
    return std::nullopt;
  int64_t length = BytesInt32(*first, 0);
  size_t rest = size_t(whole ? length - 4 : length);
  std::string payload = first->substr(4);
  while (payload.size() < rest) {
    std::optional<std::string> next = Take(queue, timeout_ms);
    if (!next)
      return std::nullopt;
    payload += *next;
  }
  return payload;
}

}  // namespace

std::string NewChannelName() {
  boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

std::string Int32Bytes(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  std::string bytes(4, '\0');
  // Lowest byte first: 5004 is 0x138C and becomes 8C 13 00 00.
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// The caller makes sure that four bytes exist from |at| on. Going through uint8_t keeps a byte
// such as 0x8C from being sign-extended over the higher ones.
int32_t BytesInt32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

std::unique_ptr<RawChannelPeer> RawChannelPeer::Create(size_t cmd_capacity, size_t video_capacity) {
  std::unique_ptr<RawChannelPeer> peer(new RawChannelPeer());
  peer->name_ = NewChannelName();
  // Set before the queues are made: if making the second one throws, the destructor still removes
  // the first.
  peer->created_ = true;
  bip::permissions owner(0600);
  peer->cmd_ = std::make_unique<bip::message_queue>(bip::create_only, (peer->name_ + "cmd").c_str(),
                                                    cmd_capacity, kMessage, owner);
  peer->video_ = std::make_unique<bip::message_queue>(
      bip::create_only, (peer->name_ + "video").c_str(), video_capacity, kMessage, owner);
  return peer;
}

std::unique_ptr<RawChannelPeer> RawChannelPeer::Open(const std::string& name) {
  std::unique_ptr<RawChannelPeer> peer(new RawChannelPeer());
  peer->name_ = name;
  // Opening a queue that does not exist throws; the caller gets a null pointer instead. created_
  // stays false, so the destructor leaves the names to their creator.
  try {
    peer->cmd_ = std::make_unique<bip::message_queue>(bip::open_only, (name + "cmd").c_str());
    peer->video_ = std::make_unique<bip::message_queue>(bip::open_only, (name + "video").c_str());
  } catch (...) {
    return nullptr;
  }
  return peer;
}

RawChannelPeer::~RawChannelPeer() {
  cmd_.reset();
  video_.reset();
  if (created_) {
    bip::message_queue::remove((name_ + "cmd").c_str());
    bip::message_queue::remove((name_ + "video").c_str());
  }
}

bool RawChannelPeer::PutCmd(const std::string& bytes) {
  return Put(*cmd_, bytes);
}
bool RawChannelPeer::PutVideo(const std::string& bytes) {
  return Put(*video_, bytes);
}
std::optional<std::string> RawChannelPeer::TakeCmd(int timeout_ms) {
  return Take(*cmd_, timeout_ms);
}
std::optional<std::string> RawChannelPeer::TakeVideo(int timeout_ms) {
  return Take(*video_, timeout_ms);
}
size_t RawChannelPeer::VideoQueued() const {
  // Counts messages, not frames: a frame above 4096 bytes counts more than once.
  return video_->get_num_msg();
}

void RawChannelPeer::WriteClientFrame(const std::string& payload) {
  WritePieces(*cmd_, Int32Bytes(static_cast<int32_t>(payload.size())) + payload);
}

void RawChannelPeer::WriteServerFrame(const std::string& rest) {
  WritePieces(*video_, Int32Bytes(static_cast<int32_t>(rest.size() + 4)) + rest);
}

std::optional<std::string> RawChannelPeer::ReadServerFrame(int timeout_ms) {
  return ReadFrame(*video_, timeout_ms, true);
}

std::optional<std::string> RawChannelPeer::ReadClientFrame(int timeout_ms) {
  return ReadFrame(*cmd_, timeout_ms, false);
}

}  // namespace testsupport
