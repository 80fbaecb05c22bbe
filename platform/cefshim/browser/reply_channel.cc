/*
 * Drains script replies from one pagehost socket. Read feeds the available bytes to a frame reader
 * and hands over each complete payload; a foreign frame, a broken stream or a closed peer marks
 * the channel failed for good. One mutex covers reading and closing, so Close waits for a running
 * Read and the descriptor is not closed under it.
 */
#include "browser/reply_channel.h"

#include <unistd.h>

#include "common/link/read_available.h"

namespace cefshim {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

ReplyChannel::ReplyChannel(int browser_id, int fd)
    : browser_id_(browser_id), fd_(fd), buffer_(new char[kReadChunk]) {}

ReplyChannel::~ReplyChannel() {
  Close();
}

ReplyChannel::ReadState ReplyChannel::Read(
    const std::function<void(const std::string& payload)>& deliver,
    bool stop_when_short) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_)
    return ReadState::kFailed;
  const int fd = fd_.load();
  if (fd < 0)
    return ReadState::kOpen;  // closed on purpose
  const StreamState state = ReadAvailable(
      fd, buffer_.get(), kReadChunk,
      [&](const char* bytes, size_t n) {
        reader_.Append(bytes, n);
        LinkFrameReader::Frame frame;
        int r;
        while ((r = reader_.Next(&frame)) == 1) {
          // One foreign frame ends the whole stream; payloads delivered before it in the same pass
          // stay delivered.
          if (frame.browser_id != browser_id_ || frame.kind != LinkFrameKind::kScriptReply)
            return false;
          deliver(frame.payload);
        }
        return r == 0;
      },
      stop_when_short);
  if (state == StreamState::kOpen)
    return ReadState::kOpen;
  failed_ = true;
  return ReadState::kFailed;
}

void ReplyChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The exchange leaves -1 behind, so a second Close, such as the destructor's, closes nothing.
  const int fd = fd_.exchange(-1);
  if (fd >= 0)
    ::close(fd);
}

}  // namespace cefshim
