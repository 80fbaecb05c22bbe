// One end of the extension channel made of bare queues, for tests that check the bytes the
// other end (the real client or server) writes and reads. Queue names are fresh lower-case
// UUIDs; queues this peer created are removed when it goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/interprocess/ipc/message_queue.hpp>

namespace testsupport {

// A fresh channel name: a lower-case v4 UUID.
std::string NewChannelName();

class RawChannelPeer {
 public:
  // Creates both queues, as the client end does, for a server under test to open.
  static std::unique_ptr<RawChannelPeer> Create(size_t cmd_capacity = 200,
                                                size_t video_capacity = 1600);
  // Opens the queues a client under test created.
  static std::unique_ptr<RawChannelPeer> Open(const std::string& name);
  ~RawChannelPeer();

  const std::string& name() const { return name_; }

  // Bare messages on the command queue (client to extension) and the return queue.
  bool PutCmd(const std::string& bytes);
  bool PutVideo(const std::string& bytes);
  std::optional<std::string> TakeCmd(int timeout_ms);
  std::optional<std::string> TakeVideo(int timeout_ms);
  size_t VideoQueued() const;

  // Whole frames: the client's (N, payload) cut into 4096-byte messages on the command
  // queue, and the extension's (T, rest) on the return queue.
  void WriteClientFrame(const std::string& payload);
  void WriteServerFrame(const std::string& rest);
  // The next whole frame from the return queue, without its T; nullopt on time-out.
  std::optional<std::string> ReadServerFrame(int timeout_ms);
  // The next whole frame from the command queue, without its N.
  std::optional<std::string> ReadClientFrame(int timeout_ms);

 private:
  RawChannelPeer() = default;

  std::string name_;
  bool created_ = false;
  std::unique_ptr<boost::interprocess::message_queue> cmd_;
  std::unique_ptr<boost::interprocess::message_queue> video_;
};

// Little-endian 32-bit integer as 4 bytes, and back.
std::string Int32Bytes(int32_t value);
int32_t BytesInt32(const std::string& bytes, size_t at);

}  // namespace testsupport
