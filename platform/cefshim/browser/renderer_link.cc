/*
 * Carries framed messages between this process and one pagehost over a Unix socket, with a second
 * accepted connection for script replies. Listen and Begin set up the accept; OnAccept checks the
 * peer, starts reading, flushes what was queued meanwhile and then accepts the reply channel.
 * Outgoing frames pass through queue_, written one at a time by WriteNext, while WriteNow may skip
 * the queue when idle_ and posted_ allow it. Incoming bytes are cut into frames by ReadAvailable
 * and Dispatch under read_mutex_, on the IO thread or a waiting call's. Failures end in Lost,
 * which closes the link and tells the owner unless Stop came first.
 */
#include "browser/renderer_link.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "base/os/process.h"
#include "browser/browser_impl.h"
#include "browser/renderer_links.h"
#include "browser/reply_channel.h"
#include "browser/ui_thread.h"
#include "browser/video_frame_router.h"
#include "common/link/lifecycle_frame.h"
#include "common/link/read_available.h"
#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"

namespace cefshim {
namespace {

// Frames queued before the pagehost connects, and while it is slow to read.
constexpr size_t kMaxQueuedBytes = kMaxQueuedLinkBytes;
// Frames up to this size may be written from the sending thread when the link is idle.
constexpr size_t kDirectWriteMax = 64 * 1024;
// How long the layer waits for a pagehost to end by itself before it kills it.
constexpr int kExitWaitMs = 500;

// Marks |fd| close-on-exec (asio opens and accepts without it): a program this process
// starts some other way than plat::Process (which passes on nothing but the standard
// streams) must not hold the link open, or pagehost would never see it end.
void KeepFromChildren(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0)
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Stops watching |descriptor| (a copy of a descriptor that stays open elsewhere) and closes
// it. Released, not closed, by asio: a closed copy would stay in the reactor's epoll set for
// as long as the original is open.
void StopWatching(asio::posix::stream_descriptor& descriptor) {
  if (!descriptor.is_open())
    return;
  // Releasing also cancels a pending wait, whose handler then runs with an error; that is why the
  // wait handlers check their error code first.
  const int fd = descriptor.release();
  if (fd >= 0)
    ::close(fd);
}

}  // namespace

RendererLink::RendererLink(RendererLinks* owner,
                           asio::io_context& context,
                           int browser_id,
                           int generation,
                           std::string socket_path,
                           std::shared_ptr<ScriptReplies> replies,
                           std::function<CefRefPtr<BrowserImpl>(int browser_id)> find_browser)
    : owner_(owner),
      acceptor_(context),
      socket_(context),
      reply_socket_(context),
      child_exit_(context),
      reply_watch_(context),
      browser_id_(browser_id),
      generation_(generation),
      socket_path_(std::move(socket_path)),
      replies_(std::move(replies)),
      find_browser_(std::move(find_browser)) {}

// The first step that fails sets ec, which skips the later ones and becomes the result. A file
// left at socket_path_ would make bind fail with "address in use", so it is unlinked beforehand.
bool RendererLink::Listen() {
  std::error_code ec;
  ::unlink(socket_path_.c_str());
  acceptor_.open(stream_protocol(), ec);
  if (!ec)
    KeepFromChildren(acceptor_.native_handle());
  if (!ec)
    acceptor_.bind(stream_protocol::endpoint(socket_path_), ec);
  if (!ec)
    acceptor_.listen(2, ec);  // the link, then the reply channel
  return !ec;
}

// Call it after SetChild, or there is no child to watch, and before other frames are queued, or
// the startup frame is not the first one out. Nothing is written yet: the frame stays in queue_
// until OnAccept.
void RendererLink::Begin(std::string startup_frame) {
  Enqueue(std::move(startup_frame));
  auto self = shared_from_this();
  acceptor_.async_accept(socket_, [self](const std::error_code& ec) { self->OnAccept(ec); });
  WatchChildUntilConnected();
}

void RendererLink::PostToIo(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(direct_mutex_);
    // Counted on the calling thread, before the post, so there is no moment when a task is on its
    // way and WriteNow could still overtake it.
    ++posted_;
  }
  auto self = shared_from_this();
  asio::post(executor(), [self, task = std::move(task)] {
    // Runs without direct_mutex_ held, because a task that enqueues a frame reaches SetIdle, which
    // takes the same non-recursive mutex.
    task();
    std::lock_guard<std::mutex> lock(self->direct_mutex_);
    --self->posted_;
  });
}

// Holds direct_mutex_ across the send. WriteNext and Close both call SetIdle(false) before they
// use or close the socket, so they wait here until the send is over, and bytes of two frames
// cannot mix.
bool RendererLink::WriteNow(const std::string& frame) {
  std::lock_guard<std::mutex> lock(direct_mutex_);
  if (!idle_ || posted_ != 0 || frame.size() > kDirectWriteMax)
    return false;
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps the calling thread from blocking on a full socket, and MSG_NOSIGNAL turns
    // a vanished peer into an error return instead of a SIGPIPE.
    n = ::send(socket_.native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(frame.size()))
    return true;
  if (n <= 0)
    return false;  // full or failing: the queue's writer deals with it
  // Part of it went out: the rest goes first, before anything queued later.
  idle_ = false;
  // Raised under the same lock as the send, so other WriteNow calls are refused from here on. If
  // the socket took 20000 bytes of a 60000 byte frame, the caller gets true and the remaining
  // 40000 are left to the posted task.
  ++posted_;
  auto self = shared_from_this();
  std::string rest = frame.substr(static_cast<size_t>(n));
  asio::post(executor(), [self, rest = std::move(rest)]() mutable {
    // Added without Enqueue's limit check: dropping the tail of a frame whose head is already sent
    // would ruin the stream for the reader.
    self->queued_bytes_ += rest.size();
    self->queue_.push_front(Outgoing{std::move(rest), nullptr, nullptr});
    if (!self->writing_)
      self->WriteNext();
    std::lock_guard<std::mutex> lock(self->direct_mutex_);
    --self->posted_;
  });
  return true;
}

// Only the header is built for this link. The body is held by pointer, which keeps the shared
// bytes alive until the write is done, so |payload| must not be null.
void RendererLink::EnqueueShared(LinkFrameKind kind,
                                 std::shared_ptr<const std::string> payload,
                                 std::function<void()> written) {
  std::string header = MakeLinkFrameHeader(kind, browser_id_, payload->size());
  Enqueue(Outgoing{std::move(header), std::move(payload), std::move(written)});
}

void RendererLink::Stop() {
  if (closed_)
    return;
  // Set before the last frame is queued, since WriteNext looks at it when the queue runs empty and
  // then closes. It also keeps Lost from reporting the end to the owner.
  stopping_ = true;
  Enqueue(MakeLinkFrame(LinkFrameKind::kLifecycle, browser_id_,
                        LifecyclePayload(LinkLifecycle::kBrowserDestroyed, 0, 0)));
  // With no connection there is nobody to tell, so the frame just queued is dropped by Close.
  if (!connected_ || !writing_)
    Close();
  // Otherwise Close follows once the queue is written.
}

// IO thread only, as queue_ has no lock. A frame that exactly fills the limit is kept; one byte
// more and it is dropped. Before the connection, frames only collect here.
void RendererLink::Enqueue(Outgoing frame) {
  if (!closed_ && queued_bytes_ + frame.size() > kMaxQueuedBytes)
    LOG(ERROR) << "renderer link of browser " << browser_id_ << " is full; message dropped";
  if (closed_ || queued_bytes_ + frame.size() > kMaxQueuedBytes) {
    // Called for a dropped frame too, so a sender that counts on it to go on is not left waiting.
    if (frame.written)
      frame.written();
    return;
  }
  queued_bytes_ += frame.size();
  queue_.push_back(std::move(frame));
  if (connected_ && !writing_)
    WriteNext();
}

void RendererLink::WatchChildUntilConnected() {
  const int pidfd = child_ ? child_->pidfd() : -1;
  // A pidfd becomes readable when its process ends. It is copied because the asio descriptor takes
  // ownership of what it is given, while the original stays with child_.
  const int watched = pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1;
  if (watched < 0)
    return;
  std::error_code ec;
  child_exit_.assign(watched, ec);
  if (ec) {
    ::close(watched);
    return;
  }
  auto self = shared_from_this();
  child_exit_.async_wait(
      asio::posix::stream_descriptor::wait_read, [self](const std::error_code& ec) {
        if (ec || self->connected_ || self->closed_)
          return;
        LOG(ERROR) << "pagehost of browser " << self->browser_id_ << " ended before it connected";
        self->child_->IsRunning();  // reaps it, for its status
        self->Lost();
      });
}

// SO_PEERCRED gives the process that made the connection, as recorded by the kernel. Without a
// child, or for another process of the same user, the answer is false.
bool RendererLink::FromOurPagehost(int fd) const {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && child_ &&
         cred.pid == child_->pid() && cred.uid == geteuid();
}

void RendererLink::OnAccept(const std::error_code& ec) {
  std::error_code ignored;
  StopWatching(child_exit_);
  if (ec) {
    acceptor_.close(ignored);
    ::unlink(socket_path_.c_str());
    // Close also ends the accept with an error; closed_ is set by then, and that is no loss to
    // report.
    if (!closed_)
      Lost();
    return;
  }
  if (!FromOurPagehost(socket_.native_handle())) {
    LOG(ERROR) << "renderer link of browser " << browser_id_ << ": unexpected peer refused";
    socket_.close(ignored);
    Lost();
    return;
  }
  KeepFromChildren(socket_.native_handle());
  connected_ = true;
  {
    std::lock_guard<std::mutex> lock(read_mutex_);
    // Set before SetSource makes this link the place to read from, so a waiting call finds a
    // usable descriptor.
    read_fd_ = socket_.native_handle();
  }
  if (replies_)
    replies_->SetSource(shared_from_this());
  ReadMore();
  // Sends what was queued before the connection, or marks the link idle if there is nothing.
  // Should ReadMore have lost the link already, WriteNext sees closed_ and the accept below just
  // reports an error.
  if (!writing_)
    WriteNext();
  auto self = shared_from_this();
  // Started only now, so the first connection is always taken as the link and the second as the
  // reply channel.
  acceptor_.async_accept(reply_socket_,
                         [self](const std::error_code& ec) { self->OnReplyAccept(ec); });
}

void RendererLink::OnReplyAccept(const std::error_code& ec) {
  std::error_code ignored;
  acceptor_.close(ignored);
  ::unlink(socket_path_.c_str());
  // A missing or refused reply channel does not end the link, which goes on with its one socket.
  if (ec || closed_)
    return;
  if (!FromOurPagehost(reply_socket_.native_handle())) {
    LOG(ERROR) << "reply channel of browser " << browser_id_ << ": unexpected peer refused";
    reply_socket_.close(ignored);
    return;
  }
  // Release takes the socket out of asio's epoll set and leaves the descriptor open for
  // ReplyChannel.
  const int fd = reply_socket_.release(ignored);
  if (fd < 0)
    return;
  KeepFromChildren(fd);
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    channel_ = std::make_shared<ReplyChannel>(browser_id_, fd);
  }
  if (replies_) {
    // A call already waiting goes on to wait on the new socket.
    replies_->Refresh();
    // A call may have given up before this channel existed, when StartReplyWatch found nothing to
    // watch; its request is made good here.
    if (replies_->HasLate())
      StartReplyWatch();
  }
}

// Returns a copy of the pointer, so a reader keeps the channel object alive without holding
// channel_mutex_ during the read.
std::shared_ptr<ReplyChannel> RendererLink::Channel() {
  std::lock_guard<std::mutex> lock(channel_mutex_);
  return channel_;
}

bool RendererLink::ReadChannel(ReplyChannel& channel, bool on_io) {
  // The IO thread is woken by edges and reads until the socket is empty; a waiting call
  // waits on the socket again itself.
  return channel.Read([this, on_io](const std::string& payload) { HandleReply(payload, on_io); },
                      !on_io) != ReplyChannel::ReadState::kFailed;
}

void RendererLink::StartReplyWatch() {
  std::shared_ptr<ReplyChannel> channel = Channel();
  // An open reply_watch_ means that the watch is already running, so repeated requests change
  // nothing.
  if (closed_ || !channel || reply_watch_.is_open() || channel->fd() < 0)
    return;
  const int copy = fcntl(channel->fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return;
  std::error_code ec;
  reply_watch_.assign(copy, ec);
  if (ec) {
    ::close(copy);
    return;
  }
  WatchReplies();
}

void RendererLink::WatchReplies() {
  auto self = shared_from_this();
  reply_watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self](const std::error_code& ec) {
                            if (!ec && !self->closed_)
                              self->WatchReplies();
                          });
  std::shared_ptr<ReplyChannel> channel = Channel();
  if (channel && !ReadChannel(*channel, true)) {
    Lost();
    return;
  }
  // Cancels the wait armed above. The next call that gives up starts the watch again through
  // WatchLateReplies.
  if (!replies_ || !replies_->HasLate())
    StopWatching(reply_watch_);
}

// Runs on the IO thread, either to start a write while none is under way or from the end of the
// last one, so at most one async_write is pending.
void RendererLink::WriteNext() {
  if (queue_.empty() || closed_) {
    writing_ = false;
    // This is where a Stop that found a write under way finishes, once its last frame is out.
    if (stopping_) {
      Close();
      return;
    }
    SetIdle(!closed_ && connected_);
    return;
  }
  SetIdle(false);
  writing_ = true;
  auto self = shared_from_this();
  // Stays in the queue during the write, because the buffers point into it. Adding to either end
  // of a deque leaves references to its elements valid.
  const Outgoing& front = queue_.front();
  std::array<asio::const_buffer, 2> buffers = {
      asio::buffer(front.bytes), front.body ? asio::buffer(*front.body) : asio::const_buffer()};
  asio::async_write(socket_, buffers, [self](const std::error_code& ec, size_t) {
    // Close has emptied the queue and run the callbacks by then, so there is no front to take.
    if (self->closed_)
      return;
    Outgoing done = std::move(self->queue_.front());
    self->queued_bytes_ -= done.size();
    self->queue_.pop_front();
    // Runs after a failed write as well. The frame has left the queue, so Close, called by Lost,
    // cannot run it a second time.
    if (done.written)
      done.written();
    if (ec) {
      self->Lost();
      return;
    }
    self->WriteNext();
  });
}

ReplySource::ReplyFds RendererLink::reply_fds() const {
  std::lock_guard<std::mutex> lock(channel_mutex_);
  return ReplyFds{channel_ ? channel_->fd() : -1, read_fd_.load()};
}

void RendererLink::ReadReplies() {
  ReadReadable(true, true);
}

// A failed channel skips the link read. Lost is posted because closing belongs to the IO thread;
// if several readers post it, the later ones find closed_ set and do nothing.
void RendererLink::ReadReadable(bool channel_readable, bool link_readable) {
  std::shared_ptr<ReplyChannel> channel = channel_readable ? Channel() : nullptr;
  if ((!channel || ReadChannel(*channel, false)) &&
      (!link_readable || ReadAvailable(false) != ReadState::kFailed))
    return;
  auto self = shared_from_this();
  PostToIo([self] { self->Lost(); });
}

void RendererLink::WatchLateReplies() {
  auto self = shared_from_this();
  PostToIo([self] { self->StartReplyWatch(); });
}

void RendererLink::ReadMore() {
  auto self = shared_from_this();
  socket_.async_wait(stream_protocol::socket::wait_read, [self](const std::error_code& ec) {
    if (self->closed_)
      return;
    if (ec) {
      self->Lost();
      return;
    }
    self->ReadMore();
  });
  if (ReadAvailable(true) == ReadState::kFailed)
    Lost();
}

// The lock covers reader_ and read_buffer_, shared by both kinds of reader, and is held while
// frames are handed on, so two threads cannot deliver them out of order.
RendererLink::ReadState RendererLink::ReadAvailable(bool on_io) {
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (read_failed_)
    return ReadState::kFailed;
  if (read_fd_ < 0)
    return ReadState::kOpen;  // closed on purpose
  // The IO thread is woken by edges and reads until the socket is empty; a waiting call
  // waits on the socket again itself.
  const StreamState state = cefshim::ReadAvailable(
      read_fd_, read_buffer_, sizeof(read_buffer_),
      [this, on_io](const char* bytes, size_t n) {
        reader_.Append(bytes, n);
        if (Dispatch(on_io))
          return true;
        LOG(ERROR) << "renderer link: malformed frame; link closed";
        return false;
      },
      !on_io);
  if (state == StreamState::kOpen)
    return ReadState::kOpen;
  // Remembered, since a broken stream cannot be picked up again at a frame boundary. Lost is left
  // to the caller, once the lock is free, because Close takes read_mutex_ too.
  read_failed_ = true;
  return ReadState::kFailed;
}

// Next gives 1 for a complete frame and 0 when it needs more bytes; other results count as
// malformed. With two and a half frames buffered it gives 1, 1, 0: two are handed on, the half
// stays in reader_, and the result is true.
bool RendererLink::Dispatch(bool on_io) {
  LinkFrameReader::Frame frame;
  int r;
  while ((r = reader_.Next(&frame)) == 1) {
    if (frame.browser_id != browser_id_)
      return false;
    if (frame.kind == LinkFrameKind::kVideoStreams) {
      if (!OnVideoStreams(frame.payload))
        return false;
      continue;
    }
    if (frame.kind == LinkFrameKind::kScriptReply) {
      HandleReply(frame.payload, on_io);
      continue;
    }
    if (frame.kind == LinkFrameKind::kBrowserCommand) {
      if (!OnBrowserCommand(frame.payload))
        return false;
      continue;
    }
    if (frame.kind == LinkFrameKind::kLifecycle) {
      if (!OnLifecycle(frame.payload))
        return false;
      continue;
    }
    if (frame.kind != LinkFrameKind::kProcessMessage)
      continue;  // pushes reach the page over pagehost's own socket
    CefRefPtr<CefProcessMessage> message =
        DecodeProcessMessage(frame.payload.data(), frame.payload.size());
    if (!message)
      return false;
    const int id = browser_id_;
    // Captures the lookup and the id, not the link, so the task does not depend on the link's
    // lifetime. A browser gone by then means that the message is dropped.
    PostUi([find_browser = find_browser_, id, message] {
      if (CefRefPtr<BrowserImpl> browser = find_browser(id))
        browser->DeliverProcessMessage(message);
    });
  }
  return r == 0;
}

// Deliver returns an empty string when nothing is left to do, otherwise what has to go back as a
// script call. A waiting call's thread must not touch queue_, so it posts the frame.
void RendererLink::HandleReply(const std::string& payload, bool on_io) {
  if (!replies_)
    return;
  std::string late = replies_->Deliver(payload);
  if (late.empty())
    return;
  std::string back = MakeLinkFrame(LinkFrameKind::kScriptCall, browser_id_, late);
  if (on_io) {
    Enqueue(std::move(back));
    return;
  }
  auto self = shared_from_this();
  PostToIo([self, back = std::move(back)]() mutable { self->Enqueue(std::move(back)); });
}

// False, which closes the link, is for a payload that cannot be decoded. An unknown command is
// only logged, and the link stays up.
bool RendererLink::OnBrowserCommand(const std::string& payload) {
  WireReader reader(payload.data(), payload.size());
  std::string command;
  if (!reader.GetString(&command))
    return false;
  const int id = browser_id_;
  PostUi([find_browser = find_browser_, id, command] {
    CefRefPtr<BrowserImpl> browser = find_browser(id);
    if (!browser || browser->closed())
      return;
    if (command == "back")
      browser->GoBack();
    else if (command == "forward")
      browser->GoForward();
    else if (command == "reload")
      browser->Reload();
    else if (command == "reload_nocache")
      browser->ReloadIgnoreCache();
    else if (command == "stop")
      browser->StopLoad();
    else
      LOG(WARNING) << "renderer link: unknown browser command refused";
  });
  return true;
}

bool RendererLink::OnLifecycle(const std::string& payload) {
  WireReader reader(payload.data(), payload.size());
  uint8_t event = 0;
  int64_t frame_id = 0;
  int32_t context_id = 0;
  if (!GetLifecycleHead(&reader, &event, &frame_id, &context_id))
    return false;
  // Other events are well formed but need nothing here, so they must not return false and end the
  // link.
  if (static_cast<LinkLifecycle>(event) != LinkLifecycle::kContextReleased)
    return true;
  const int id = browser_id_;
  PostUi([find_browser = find_browser_, id, context_id] {
    if (CefRefPtr<BrowserImpl> browser = find_browser(id))
      browser->script_host()->ForgetContext(context_id);
  });
  return true;
}

bool RendererLink::OnVideoStreams(const std::string& payload) {
  bool shown = false;
  std::string owner, name;
  if (!DecodeVideoStreamInterest(payload, &shown, &owner, &name))
    return false;
  // Weak, because the callback is stored outside the link and a strong pointer in it would keep
  // the link alive. With the link gone, |written| still runs.
  std::weak_ptr<RendererLink> weak = shared_from_this();
  VideoFrameRouter::Get().SetInterest(
      browser_id_, generation_, owner, name, shown,
      [weak](std::shared_ptr<const std::string> frame, std::function<void()> written) {
        std::shared_ptr<RendererLink> link = weak.lock();
        if (!link) {
          written();
          return;
        }
        link->PostToIo([link, frame = std::move(frame), written = std::move(written)]() mutable {
          link->EnqueueShared(LinkFrameKind::kVideoFrame, std::move(frame), std::move(written));
        });
      });
  return true;
}

void RendererLink::SetIdle(bool idle) {
  std::lock_guard<std::mutex> lock(direct_mutex_);
  idle_ = idle;
}

void RendererLink::Lost() {
  if (closed_)
    return;
  const bool unexpected = !stopping_;
  // Closes before it looks at the status, as Close gives the pagehost time to end. A child ended
  // by SIGSEGV is reported as crashed, one by SIGKILL as killed; a plain exit or an unknown status
  // stays an abnormal termination.
  Close();
  if (!unexpected)
    return;
  int status = TS_ABNORMAL_TERMINATION;
  if (child_ && child_->status() >= 0) {
    const int s = child_->status();
    if (WIFSIGNALED(s))
      status = WTERMSIG(s) == SIGKILL ? TS_PROCESS_WAS_KILLED : TS_PROCESS_CRASHED;
  }
  owner_->OnLinkLost(browser_id_, status, generation_);
}

void RendererLink::Close() {
  if (closed_)
    return;
  // Comes before the socket is closed: it waits for a WriteNow in progress and refuses later ones,
  // which would otherwise send on a closed descriptor.
  SetIdle(false);
  closed_ = true;
  {
    // No reader touches the socket from here on.
    std::lock_guard<std::mutex> lock(read_mutex_);
    // Taking read_mutex_ waits for a reader in progress. Without that, it could read from a
    // descriptor number already reused for something else.
    read_fd_ = -1;
  }
  // Page calls waiting for this pagehost answer undefined at once.
  if (replies_) {
    replies_->ClearSource(this);
    replies_->Abandon();
  }
  std::error_code ignored;
  socket_.close(ignored);
  acceptor_.close(ignored);
  reply_socket_.close(ignored);
  StopWatching(child_exit_);
  StopWatching(reply_watch_);
  if (std::shared_ptr<ReplyChannel> channel = Channel())
    channel->Close();
  ::unlink(socket_path_.c_str());
  VideoFrameRouter::Get().RemoveLink(browser_id_, generation_);
  std::deque<Outgoing> dropped;
  // Swapped out first, so a callback that enqueues again cannot change the queue being walked;
  // closed_ is set, and such a frame is dropped at once.
  dropped.swap(queue_);
  queued_bytes_ = 0;
  for (Outgoing& frame : dropped) {
    if (frame.written)
      frame.written();
  }
  // Comes after the sockets are closed, since their end is what tells the pagehost to leave. It
  // gets 500 ms before it is killed.
  if (child_ && !child_->Wait(kExitWaitMs))
    child_->Kill();
}

}  // namespace cefshim
