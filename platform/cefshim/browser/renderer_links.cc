#include "browser/renderer_links.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <array>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <deque>
#include <functional>

#include "browser/browser_impl.h"
#include "browser/context.h"
#include "browser/io_thread.h"
#include "browser/reply_channel.h"
#include "browser/video_frame_router.h"
#include "browser/web_page.h"
#include "common/link/link_frames.h"
#include "common/link/read_available.h"
#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "include/cefshim/process_main.h"
#include "include/wrapper/cef_helpers.h"
#include "platform/os/process.h"

namespace cefshim {
namespace {

// Frames queued before the pagehost connects, and while it is slow to read.
constexpr size_t kMaxQueuedBytes = 64u << 20;
// A pagehost that dies this often is not started again.
constexpr int kMaxRestarts = 5;
// Frames up to this size may be written from the sending thread when the link is idle.
constexpr size_t kDirectWriteMax = 64 * 1024;
// How long the layer waits for a pagehost to end by itself before it kills it.
constexpr int kExitWaitMs = 500;

using asio::local::stream_protocol;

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
  const int fd = descriptor.release();
  if (fd >= 0)
    ::close(fd);
}

}  // namespace

// One pagehost and its sockets. Everything but the constructor runs on the IO thread, except
// ReadReplies, reply_fd and WatchLateReplies: a page call waiting on the GUI thread reads the
// answers itself (one reader at a time), so its answer needs no hand-off. The answers come
// on the pagehost's second connection, the reply channel, which the IO thread watches only
// while an answer is due that no call waits for. An answer comes on the link instead after
// what its call sent there (a process message), and from a pagehost without a reply channel;
// the waiting call reads the link too, so what came first is handed on first.
class RendererLink : public ReplySource, public std::enable_shared_from_this<RendererLink> {
 public:
  RendererLink(RendererLinks* owner,
               asio::io_context& context,
               int browser_id,
               int generation,
               std::string socket_path,
               std::shared_ptr<ScriptReplies> replies)
      : owner_(owner),
        acceptor_(context),
        socket_(context),
        reply_socket_(context),
        child_exit_(context),
        reply_watch_(context),
        browser_id_(browser_id),
        generation_(generation),
        socket_path_(std::move(socket_path)),
        replies_(std::move(replies)) {}

  // Binds the listening socket (only this user may connect: the folder is 0700).
  bool Listen() {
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

  void SetChild(std::shared_ptr<plat::Process> child) { child_ = std::move(child); }
  asio::any_io_executor executor() { return socket_.get_executor(); }
  int generation() const { return generation_; }

  void Begin(std::string startup_frame) {
    Enqueue(std::move(startup_frame));
    auto self = shared_from_this();
    acceptor_.async_accept(socket_, [self](const std::error_code& ec) { self->OnAccept(ec); });
    WatchChildUntilConnected();
  }

  void Enqueue(std::string frame) { Enqueue(Outgoing{std::move(frame), nullptr, nullptr}); }

  // Any thread: runs |task| on the IO thread. While tasks are on their way, nothing is
  // written by WriteNow (they may carry frames that must go first).
  void PostToIo(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(direct_mutex_);
      ++posted_;
    }
    auto self = shared_from_this();
    asio::post(executor(), [self, task = std::move(task)] {
      task();
      std::lock_guard<std::mutex> lock(self->direct_mutex_);
      --self->posted_;
    });
  }

  // Any thread: writes |frame| to the socket at once when nothing is queued, being written
  // or on its way to the IO thread, which saves waking the IO thread. False when it must go
  // through the queue instead (nothing was written then).
  bool WriteNow(const std::string& frame) {
    std::lock_guard<std::mutex> lock(direct_mutex_);
    if (!idle_ || posted_ != 0 || frame.size() > kDirectWriteMax)
      return false;
    ssize_t n;
    do {
      n = ::send(socket_.native_handle(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(frame.size()))
      return true;
    if (n <= 0)
      return false;  // full or failing: the queue's writer deals with it
    // Part of it went out: the rest goes first, before anything queued later.
    idle_ = false;
    ++posted_;
    auto self = shared_from_this();
    std::string rest = frame.substr(static_cast<size_t>(n));
    asio::post(executor(), [self, rest = std::move(rest)]() mutable {
      self->queued_bytes_ += rest.size();
      self->queue_.push_front(Outgoing{std::move(rest), nullptr, nullptr});
      if (!self->writing_)
        self->WriteNext();
      std::lock_guard<std::mutex> lock(self->direct_mutex_);
      --self->posted_;
    });
    return true;
  }

  // A frame whose payload others share (video frames); |written| runs once it has been
  // written or dropped.
  void EnqueueShared(LinkFrameKind kind,
                     std::shared_ptr<const std::string> payload,
                     std::function<void()> written) {
    std::string header = MakeLinkFrameHeader(kind, browser_id_, payload->size());
    Enqueue(Outgoing{std::move(header), std::move(payload), std::move(written)});
  }

  // Ends the link on purpose: the pagehost hears that its browser is gone, then the
  // socket closes; a pagehost that does not leave is killed.
  void Stop() {
    if (closed_)
      return;
    stopping_ = true;
    Enqueue(MakeLinkFrame(LinkFrameKind::kLifecycle, browser_id_,
                          std::string(1, static_cast<char>(LinkLifecycle::kBrowserDestroyed)) +
                              std::string(12, '\0')));
    if (!connected_ || !writing_)
      Close();
    // Otherwise Close follows once the queue is written.
  }

 private:
  // A frame to write: |bytes|, then the shared |body| when there is one.
  struct Outgoing {
    std::string bytes;
    std::shared_ptr<const std::string> body;
    std::function<void()> written;
    size_t size() const { return bytes.size() + (body ? body->size() : 0); }
  };

  void Enqueue(Outgoing frame) {
    if (!closed_ && queued_bytes_ + frame.size() > kMaxQueuedBytes)
      LOG(ERROR) << "renderer link of browser " << browser_id_ << " is full; message dropped";
    if (closed_ || queued_bytes_ + frame.size() > kMaxQueuedBytes) {
      if (frame.written)
        frame.written();
      return;
    }
    queued_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    if (connected_ && !writing_)
      WriteNext();
  }

  // A pagehost that ends before it connects would leave the accept waiting for ever and
  // the browser without a renderer: its end counts as the link's loss. Once connected, the
  // socket's end tells.
  void WatchChildUntilConnected() {
    const int pidfd = child_ ? child_->pidfd() : -1;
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

  // Whether the peer of the connected socket |fd| is our own pagehost.
  bool FromOurPagehost(int fd) const {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && child_ &&
           cred.pid == child_->pid() && cred.uid == geteuid();
  }

  void OnAccept(const std::error_code& ec) {
    std::error_code ignored;
    StopWatching(child_exit_);
    if (ec) {
      acceptor_.close(ignored);
      ::unlink(socket_path_.c_str());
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
      read_fd_ = socket_.native_handle();
    }
    if (replies_)
      replies_->SetSource(shared_from_this());
    ReadMore();
    if (!writing_)
      WriteNext();
    auto self = shared_from_this();
    acceptor_.async_accept(reply_socket_,
                           [self](const std::error_code& ec) { self->OnReplyAccept(ec); });
  }

  // The pagehost's second connection: its answers to page calls. It is taken out of the IO
  // loop's reactor, so that an answer wakes only the call waiting for it.
  void OnReplyAccept(const std::error_code& ec) {
    std::error_code ignored;
    acceptor_.close(ignored);
    ::unlink(socket_path_.c_str());
    if (ec || closed_)
      return;
    if (!FromOurPagehost(reply_socket_.native_handle())) {
      LOG(ERROR) << "reply channel of browser " << browser_id_ << ": unexpected peer refused";
      reply_socket_.close(ignored);
      return;
    }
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
      if (replies_->HasLate())
        StartReplyWatch();
    }
  }

  std::shared_ptr<ReplyChannel> Channel() {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    return channel_;
  }

  // Reads the reply channel; on the IO thread or a waiting call's. False when it broke.
  bool ReadChannel(ReplyChannel& channel, bool on_io) {
    return channel.Read([this, on_io](const std::string& payload) {
      HandleReply(payload, on_io);
    }) != ReplyChannel::ReadState::kFailed;
  }

  // IO thread: watches the reply channel while answers are due that no call waits for (so
  // that their callbacks reach the page), and stops when none is left.
  void StartReplyWatch() {
    std::shared_ptr<ReplyChannel> channel = Channel();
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

  // As ReadMore: the wait is armed before each read.
  void WatchReplies() {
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
    if (!replies_ || !replies_->HasLate())
      StopWatching(reply_watch_);
  }

  void WriteNext() {
    if (queue_.empty() || closed_) {
      writing_ = false;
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
    const Outgoing& front = queue_.front();
    std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(front.bytes), front.body ? asio::buffer(*front.body) : asio::const_buffer()};
    asio::async_write(socket_, buffers, [self](const std::error_code& ec, size_t) {
      if (self->closed_)
        return;
      Outgoing done = std::move(self->queue_.front());
      self->queued_bytes_ -= done.size();
      self->queue_.pop_front();
      if (done.written)
        done.written();
      if (ec) {
        self->Lost();
        return;
      }
      self->WriteNext();
    });
  }

 public:
  // Any thread: the sockets an answer can come on, for a waiting page call to wait on.
  ReplyFds reply_fds() const override {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    return ReplyFds{channel_ ? channel_->fd() : -1, read_fd_.load()};
  }

  // A page call's waiting thread: reads what the sockets hold. An answer on the link follows
  // what the call sent there first, which is handed on before it. A broken link is left to
  // the IO thread.
  void ReadReplies() override {
    std::shared_ptr<ReplyChannel> channel = Channel();
    if ((!channel || ReadChannel(*channel, false)) && ReadAvailable(false) != ReadState::kFailed)
      return;
    auto self = shared_from_this();
    PostToIo([self] { self->Lost(); });
  }

  // Any thread: a call stopped waiting for its answer, which is still to come.
  void WatchLateReplies() override {
    auto self = shared_from_this();
    PostToIo([self] { self->StartReplyWatch(); });
  }

 private:
  enum class ReadState { kOpen, kFailed };

  // Reads what the socket holds and whatever comes later. The wait is armed before each
  // read: the reactor reports readiness as edges, and bytes that came between a read and a
  // later wait would go unnoticed.
  void ReadMore() {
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

  // Either reader: reads and hands on what the socket holds now, without blocking. kFailed
  // once the peer closed, the read failed or the stream is malformed.
  ReadState ReadAvailable(bool on_io) {
    std::lock_guard<std::mutex> lock(read_mutex_);
    if (read_failed_)
      return ReadState::kFailed;
    if (read_fd_ < 0)
      return ReadState::kOpen;  // closed on purpose
    const StreamState state = cefshim::ReadAvailable(
        read_fd_, read_buffer_, sizeof(read_buffer_), [this, on_io](const char* bytes, size_t n) {
          reader_.Append(bytes, n);
          if (Dispatch(on_io))
            return true;
          LOG(ERROR) << "renderer link: malformed frame; link closed";
          return false;
        });
    if (state == StreamState::kOpen)
      return ReadState::kOpen;
    read_failed_ = true;
    return ReadState::kFailed;
  }

  // Under read_mutex_: hands complete frames on, in order; false when the stream is
  // malformed. |on_io| tells whether this is the IO thread.
  bool Dispatch(bool on_io) {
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
      if (frame.kind != LinkFrameKind::kProcessMessage)
        continue;  // pushes reach the page over pagehost's own socket
      CefRefPtr<CefProcessMessage> message =
          DecodeProcessMessage(frame.payload.data(), frame.payload.size());
      if (!message)
        return false;
      const int id = browser_id_;
      PostUi([id, message] {
        Context* context = Context::Get();
        if (!context)
          return;
        if (CefRefPtr<BrowserImpl> browser = context->FindBrowser(id))
          browser->DeliverProcessMessage(message);
      });
    }
    return r == 0;
  }

  // An answer goes straight to its waiting call; one that came too late goes back to the
  // pagehost, which pushes the call's callbacks to the page.
  void HandleReply(const std::string& payload, bool on_io) {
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

  // The renderer side's CefBrowser asked for a navigation.
  bool OnBrowserCommand(const std::string& payload) {
    WireReader reader(payload.data(), payload.size());
    std::string command;
    if (!reader.GetString(&command))
      return false;
    const int id = browser_id_;
    PostUi([id, command] {
      Context* context = Context::Get();
      CefRefPtr<BrowserImpl> browser = context ? context->FindBrowser(id) : nullptr;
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

  // The pagehost's pages start or stop showing a video stream.
  bool OnVideoStreams(const std::string& payload) {
    bool shown = false;
    std::string owner, name;
    if (!DecodeVideoStreamInterest(payload, &shown, &owner, &name))
      return false;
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

  void SetIdle(bool idle) {
    std::lock_guard<std::mutex> lock(direct_mutex_);
    idle_ = idle;
  }

  // The pagehost went away (or broke the protocol) without being asked to.
  void Lost() {
    if (closed_)
      return;
    const bool unexpected = !stopping_;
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

  void Close() {
    if (closed_)
      return;
    SetIdle(false);
    closed_ = true;
    {
      // No reader touches the socket from here on.
      std::lock_guard<std::mutex> lock(read_mutex_);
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
    dropped.swap(queue_);
    queued_bytes_ = 0;
    for (Outgoing& frame : dropped) {
      if (frame.written)
        frame.written();
    }
    if (child_ && !child_->Wait(kExitWaitMs))
      child_->Kill();
  }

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
  std::shared_ptr<plat::Process> child_;
  std::deque<Outgoing> queue_;
  size_t queued_bytes_ = 0;
  bool connected_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  bool closed_ = false;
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

RendererLinks::RendererLinks(IoThread* io) : io_(io) {}

RendererLinks::~RendererLinks() {
  StopAll();
  if (!socket_dir_.empty())
    ::rmdir(socket_dir_.c_str());
}

void RendererLinks::StartFor(BrowserImpl* browser) {
  CEF_REQUIRE_UI_THREAD();
  Context* context = Context::Get();
  if (!context)
    return;
  const std::string program = context->settings().browser_subprocess_path.ToString();
  if (program.empty() || access(program.c_str(), X_OK) != 0)
    return;
  if (socket_dir_.empty()) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string base = (runtime && *runtime) ? runtime : "/tmp";
    std::string templ = base + "/cefshim-XXXXXX";
    if (!mkdtemp(&templ[0])) {
      templ = "/tmp/cefshim-XXXXXX";
      if (!mkdtemp(&templ[0]))
        return;
    }
    chmod(templ.c_str(), 0700);
    socket_dir_ = templ;
  }
  const int id = browser->GetIdentifier();
  int generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = ++next_generation_;
  }
  const std::string socket_path =
      socket_dir_ + "/link-" + std::to_string(id) + "-" + std::to_string(generation);

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->SetProgram(program);
  command_line->AppendSwitchWithValue(switches::kProcessType, switches::kRendererProcess);
  command_line->AppendSwitchWithValue(switches::kLinkSocket, socket_path);
  CefRefPtr<CefListValue> startup = CefListValue::Create();
  CefRefPtr<CefBrowserProcessHandler> handler;
  if (CefRefPtr<CefApp> app = context->application())
    handler = app->GetBrowserProcessHandler();
  if (handler) {
    handler->OnBeforeChildProcessLaunch(command_line);
    handler->OnRenderProcessThreadCreated(startup);
  }
  std::string startup_payload;
  WireWriter(&startup_payload).PutList(startup);
  std::string startup_frame = MakeLinkFrame(LinkFrameKind::kStartup, id, startup_payload);

  auto link = std::make_shared<RendererLink>(this, io_->context(), id, generation, socket_path,
                                             browser->script_host()->replies());
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> args;
  for (size_t i = 1; i < argv.size(); ++i)
    args.push_back(argv[i].ToString());

  io_->Post([this, link, program, args, startup_frame, id, generation] {
    if (!link->Listen()) {
      LOG(ERROR) << "renderer link socket could not be made";
      OnStartFailed(id, generation);
      return;
    }
    int error = 0;
    std::shared_ptr<plat::Process> child = plat::Process::Spawn(program, args, &error);
    if (!child) {
      LOG(ERROR) << "pagehost could not be started (errno " << error << ")";
      OnStartFailed(id, generation);
      return;
    }
    link->SetChild(child);
    link->Begin(startup_frame);
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    links_[id] = link;
  }
  // The page script transport learns of the new pagehost (its token follows the start-up
  // list on the link).
  browser->script_host()->OnLinkStarted();
}

void RendererLinks::OnStartFailed(int browser_id, int generation) {
  PostUi([this, browser_id, generation] {
    Context* context = Context::Get();
    if (!context || context->renderer_links() != this)
      return;
    if (!TakeCurrentLink(browser_id, generation))
      return;
    if (CefRefPtr<BrowserImpl> browser = context->FindBrowser(browser_id))
      browser->script_host()->OnLinkLost();
  });
}

std::shared_ptr<RendererLink> RendererLinks::Find(int browser_id, bool remove) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = links_.find(browser_id);
  if (it == links_.end())
    return nullptr;
  std::shared_ptr<RendererLink> link = it->second;
  if (remove) {
    links_.erase(it);
    restarts_.erase(browser_id);
  }
  return link;
}

void RendererLinks::StopFor(int browser_id) {
  CEF_REQUIRE_UI_THREAD();
  if (std::shared_ptr<RendererLink> link = Find(browser_id, true))
    link->PostToIo([link] { link->Stop(); });
}

void RendererLinks::StopAll() {
  CEF_REQUIRE_UI_THREAD();
  std::map<int, std::shared_ptr<RendererLink>> links;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    links.swap(links_);
  }
  for (auto& entry : links) {
    auto link = entry.second;
    link->PostToIo([link] { link->Stop(); });
  }
}

void RendererLinks::Send(int browser_id, CefRefPtr<CefProcessMessage> message) {
  std::shared_ptr<RendererLink> link = Find(browser_id, false);
  if (!link)
    return;
  std::string frame =
      MakeLinkFrame(LinkFrameKind::kProcessMessage, browser_id, EncodeProcessMessage(message));
  link->PostToIo([link, frame = std::move(frame)]() mutable { link->Enqueue(std::move(frame)); });
}

bool RendererLinks::TakeCurrentLink(int browser_id, int generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = links_.find(browser_id);
  if (it == links_.end() || it->second->generation() != generation)
    return false;
  links_.erase(it);
  return true;
}

bool RendererLinks::SendFrame(int browser_id, LinkFrameKind kind, const std::string& payload) {
  std::shared_ptr<RendererLink> link = Find(browser_id, false);
  if (!link)
    return false;
  std::string frame = MakeLinkFrame(kind, browser_id, payload);
  if (link->WriteNow(frame))
    return true;
  link->PostToIo([link, frame = std::move(frame)]() mutable { link->Enqueue(std::move(frame)); });
  return true;
}

void RendererLinks::OnLinkLost(int browser_id, int termination_status, int generation) {
  PostUi([this, browser_id, termination_status, generation] {
    Context* context = Context::Get();
    if (!context || context->renderer_links() != this)
      return;
    // Only the current pagehost of the browser counts.
    if (!TakeCurrentLink(browser_id, generation))
      return;
    CefRefPtr<BrowserImpl> browser = context->FindBrowser(browser_id);
    if (!browser)
      return;
    // Page calls waiting for the dead pagehost answer undefined; its contexts are gone.
    browser->script_host()->OnLinkLost();
    if (browser->closing())
      return;
    browser->OnRendererLost(termination_status);
    if (browser->closing() || browser->closed())
      return;
    if (++restarts_[browser_id] > kMaxRestarts) {
      LOG(ERROR) << "pagehost of browser " << browser_id << " keeps dying; not restarted";
      return;
    }
    // A new pagehost serves the browser's next document; whether the page is loaded again
    // is the client's decision (its OnRenderProcessTerminated heard of the loss).
    StartFor(browser.get());
  });
}

}  // namespace cefshim
