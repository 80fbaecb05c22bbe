// The second connection a pagehost makes to its link socket. It carries only the answers
// to page calls, and no thread of the IO loop waits on it, so an answer wakes just the call
// waiting for it. Any thread may read it, one at a time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/link/link_frames.h"

namespace cefshim {

class ReplyChannel {
 public:
  enum class ReadState { kOpen, kFailed };

  // Takes ownership of the connected socket |fd| of browser |browser_id|'s pagehost.
  ReplyChannel(int browser_id, int fd);
  ~ReplyChannel();
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  // The socket, for waiting until it is readable; -1 once closed.
  int fd() const { return fd_.load(); }
  // Reads what the socket holds now, without blocking, and hands each answer's payload to
  // |deliver| in order. kFailed once the peer closed, the read failed, or the stream holds
  // anything but this browser's answers. With |stop_when_short| the first read that leaves
  // the socket empty ends it (for a reader that waits on the socket itself).
  ReadState Read(const std::function<void(const std::string& payload)>& deliver,
                 bool stop_when_short = false);
  void Close();

 private:
  const int browser_id_;
  std::mutex mutex_;
  std::atomic<int> fd_;
  bool failed_ = false;
  LinkFrameReader reader_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace cefshim
