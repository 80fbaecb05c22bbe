// pagehost's end of the link socket to the browser process. Reading is done by the owner,
// without blocking, by one thread at a time (the owner waits for the socket itself and
// keeps readers apart); writing goes through a queue drained by a writer thread, so
// senders on any thread only enqueue and order is kept. A small frame sent while nothing is
// queued or being written is written at once by the sender (a call's answer then does not
// wait for the writer thread to wake up). Pushes that carry frames coalesce: one still
// queued under the same key is replaced by the newer one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/link/link_frames.h"

namespace cefshim {

class LinkClient {
 public:
  // Takes ownership of the connected socket |fd|.
  explicit LinkClient(int fd);
  ~LinkClient();
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  // Connects to the Unix-domain socket at |path|; -1 on failure.
  static int Connect(const std::string& path);

  // Takes ownership of |fd|, a second connection to the browser's link socket that carries
  // only the answers to page calls (SendReply); without one, answers go on the link.
  void SetReplySocket(int fd);
  // Sends one kScriptReply frame: on the reply socket, written at once by this thread, or on
  // the link when there is none or when the link has taken frames since |link_frames| (a
  // frames_accepted() reading taken when the call came): those frames (a process message
  // sent during the call) then reach the browser before the answer. False once the socket
  // is closed or broken.
  bool SendReply(int32_t browser_id, const std::string& payload, uint64_t link_frames);
  // How many frames Send has taken so far.
  uint64_t frames_accepted() const;

  // Queues one frame. With a non-empty |coalesce_key|, a queued frame with the same key is
  // dropped in favour of this one. False once the link is closed.
  bool Send(LinkFrameKind kind,
            int32_t browser_id,
            const std::string& payload,
            const std::string& coalesce_key = std::string());
  // The socket, for waiting until it is readable.
  int fd() const { return fd_; }
  // Takes the next frame without blocking: 1 a frame, 0 none yet (the socket holds nothing
  // more now), -1 the peer closed, -2 the read failed or the stream is malformed.
  int TakeFrame(LinkFrameReader::Frame* frame);
  // Whether TakeFrame has a frame (or a broken stream) to answer without reading.
  bool HasBufferedFrame() const { return reader_.HasFrame(); }
  // Writes what is queued, then stops the writer and closes the socket.
  void Close();

  uint64_t frames_sent() const;
  uint64_t frames_dropped() const;

 private:
  struct Outgoing {
    std::string bytes;
    std::string key;
  };
  void WriterLoop();
  // Writes all of |bytes| to socket |fd|; false when the socket failed.
  static bool WriteAll(int fd, const std::string& bytes);

  int fd_;
  // The reply socket (-1: none), written by one sender at a time.
  std::mutex reply_mutex_;
  int reply_fd_ = -1;
  LinkFrameReader reader_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Outgoing> queue_;
  bool closing_ = false;
  bool broken_ = false;
  // The writer thread is writing a frame it took off the queue.
  bool writing_ = false;
  uint64_t sent_ = 0;
  uint64_t accepted_ = 0;
  uint64_t dropped_ = 0;
  std::thread writer_;
};

}  // namespace cefshim
