// RendererLink: one pagehost and its sockets, for RendererLinks (renderer_links.h), which
// gives it what it needs of the layer when it makes it. Everything but the constructor runs on the
// IO thread, except ReadReplies, ReadReadable, reply_fd and WatchLateReplies: a page call waiting
// on the GUI thread reads the answers itself (one reader at a time), so its answer needs no
// hand-off. The answers come on the pagehost's second connection, the reply channel, which the IO
// thread watches only while an answer is due that no call waits for. An answer comes on the link
// instead after what its call sent there (a process message), and from a pagehost without a reply
// channel; the waiting call reads the link too, so what came first is handed on first.
#pragma once

// A standard header first: asio reads libstdc++'s configuration to choose how it allocates
// handler memory, and every file that uses asio must make the same choice.
#include <cstddef>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "browser/page_script/page_script_host.h"
#include "common/link/link_frames.h"
#include "include/internal/cef_ptr.h"

namespace plat {
class Process;
}

namespace cefshim {

class BrowserImpl;
class RendererLinks;
class ReplyChannel;

class RendererLink : public ReplySource, public std::enable_shared_from_this<RendererLink> {
 public:
  using stream_protocol = asio::local::stream_protocol;

  RendererLink(RendererLinks* owner,
               asio::io_context& context,
               int browser_id,
               int generation,
               std::string socket_path,
               std::shared_ptr<ScriptReplies> replies,
               std::function<CefRefPtr<BrowserImpl>(int browser_id)> find_browser);

  // Binds the listening socket (only this user may connect: the folder is 0700).
  bool Listen();

  void SetChild(std::shared_ptr<plat::Process> child) { child_ = std::move(child); }
  asio::any_io_executor executor() { return socket_.get_executor(); }
  int generation() const { return generation_; }

  void Begin(std::string startup_frame);

  void Enqueue(std::string frame) { Enqueue(Outgoing{std::move(frame), nullptr, nullptr}); }

  // Any thread: runs |task| on the IO thread. While tasks are on their way, nothing is
  // written by WriteNow (they may carry frames that must go first).
  void PostToIo(std::function<void()> task);

  // Any thread: writes |frame| to the socket at once when nothing is queued, being written
  // or on its way to the IO thread, which saves waking the IO thread. False when it must go
  // through the queue instead (nothing was written then).
  bool WriteNow(const std::string& frame);

  // A frame whose payload others share (video frames); |written| runs once it has been
  // written or dropped.
  void EnqueueShared(LinkFrameKind kind,
                     std::shared_ptr<const std::string> payload,
                     std::function<void()> written);

  // Ends the link on purpose: the pagehost hears that its browser is gone, then the
  // socket closes; a pagehost that does not leave is killed.
  void Stop();

  // Any thread: whether the link has closed (its pagehost lost or stopped). Nothing sent to
  // it then arrives, and no answer will come: a page call must not wait for one. Set before
  // the waiting calls are released, so a call that registers its wait and then finds the
  // link open is released by the close.
  bool closed() const { return closed_; }

 private:
  // A frame to write: |bytes|, then the shared |body| when there is one.
  struct Outgoing {
    std::string bytes;
    std::shared_ptr<const std::string> body;
    std::function<void()> written;
    size_t size() const { return bytes.size() + (body ? body->size() : 0); }
  };

  void Enqueue(Outgoing frame);

  // A pagehost that ends before it connects would leave the accept waiting for ever and
  // the browser without a renderer: its end counts as the link's loss. Once connected, the
  // socket's end tells.
  void WatchChildUntilConnected();

  // Whether the peer of the connected socket |fd| is our own pagehost.
  bool FromOurPagehost(int fd) const;

  void OnAccept(const std::error_code& ec);

  // The pagehost's second connection: its answers to page calls. It is taken out of the IO
  // loop's reactor, so that an answer wakes only the call waiting for it.
  void OnReplyAccept(const std::error_code& ec);

  std::shared_ptr<ReplyChannel> Channel();

  // Reads the reply channel; on the IO thread or a waiting call's. False when it broke.
  bool ReadChannel(ReplyChannel& channel, bool on_io);

  // IO thread: watches the reply channel while answers are due that no call waits for (so
  // that their callbacks reach the page), and stops when none is left.
  void StartReplyWatch();

  // As ReadMore: the wait is armed before each read.
  void WatchReplies();

  void WriteNext();

 public:
  // Any thread: the sockets an answer can come on, for a waiting page call to wait on.
  ReplyFds reply_fds() const override;

  // A page call's waiting thread: reads what the sockets hold. An answer on the link follows
  // what the call sent there first, which is handed on before it. A broken link is left to
  // the IO thread.
  void ReadReplies() override;
  void ReadReadable(bool channel_readable, bool link_readable) override;

  // Any thread: a call stopped waiting for its answer, which is still to come.
  void WatchLateReplies() override;

 private:
  enum class ReadState { kOpen, kFailed };

  // Reads what the socket holds and whatever comes later. The wait is armed before each
  // read: the reactor reports readiness as edges, and bytes that came between a read and a
  // later wait would go unnoticed.
  void ReadMore();

  // Either reader: reads and hands on what the socket holds now, without blocking. kFailed
  // once the peer closed, the read failed or the stream is malformed.
  ReadState ReadAvailable(bool on_io);

  // Under read_mutex_: hands complete frames on, in order; false when the stream is
  // malformed. |on_io| tells whether this is the IO thread.
  bool Dispatch(bool on_io);

  // An answer goes straight to its waiting call; one that came too late goes back to the
  // pagehost, which pushes the call's callbacks to the page.
  void HandleReply(const std::string& payload, bool on_io);

  // The renderer side's CefBrowser asked for a navigation.
  bool OnBrowserCommand(const std::string& payload);

  // A page released its context in pagehost (navigated away, or its frame removed).
  bool OnLifecycle(const std::string& payload);
  // The pagehost's pages start or stop showing a video stream.
  bool OnVideoStreams(const std::string& payload);

  void SetIdle(bool idle);

  // The pagehost went away (or broke the protocol) without being asked to.
  void Lost();

  void Close();

  RendererLinks* owner_;
  stream_protocol::acceptor acceptor_;
  stream_protocol::socket socket_;
  stream_protocol::socket reply_socket_;  // until it is accepted
  // The pagehost's pidfd (a copy), watched until the pagehost connects.
  asio::posix::stream_descriptor child_exit_;
  // The reply channel (a copy), watched while answers are due that no call waits for.
  asio::posix::stream_descriptor reply_watch_;
  mutable std::mutex channel_mutex_;
  std::shared_ptr<ReplyChannel> channel_;
  const int browser_id_;
  const int generation_;
  const std::string socket_path_;
  const std::shared_ptr<ScriptReplies> replies_;
  // UI thread: the live browser of an id, null when none (or the layer is gone).
  const std::function<CefRefPtr<BrowserImpl>(int browser_id)> find_browser_;
  std::shared_ptr<plat::Process> child_;
  std::deque<Outgoing> queue_;
  size_t queued_bytes_ = 0;
  bool connected_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  std::atomic<bool> closed_{false};
  // The read side, for either reader: the socket (-1 once closed), the frames read so far.
  std::mutex read_mutex_;
  std::atomic<int> read_fd_{-1};
  bool read_failed_ = false;
  LinkFrameReader reader_;
  char read_buffer_[64 * 1024];
  // For WriteNow (any thread): whether the socket is free for a direct write, and how many
  // tasks are on their way to the IO thread.
  std::mutex direct_mutex_;
  bool idle_ = false;
  int posted_ = 0;
};

}  // namespace cefshim
