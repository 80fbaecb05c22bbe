// The browser process's end of the page script transport for one browser: the script
// injected into its documents (with the browser's secret token), and the fast synchronous
// call path. Page calls arrive through window.prompt with a marker; the host checks marker,
// token and the calling frame's origin, forwards the call to the browser's pagehost over
// the link and blocks the GUI thread until the answer comes, at most PageCallTimeLimit():
// it never runs a nested event loop inside QtWebEngine's prompt handler (that held every
// other page's calls and QtWebEngine's own work). A slower answer gives the page undefined
// and is logged: the host tells pagehost it stops waiting, and pagehost, once it has
// confirmed, pushes the call's callbacks itself, in order with its other pushes (an answer
// already on its way is taken instead). Methods a native object declared slow never come
// this way (the page sends them to pagehost's push server, which blocks only that page); if
// one does, it is sent without waiting (call id 0) and answered undefined at once.
// While it waits, the GUI thread reads the link itself (a ReplySource), so the answer costs
// one wake-up of the waiting thread and no hand-off from the link's IO thread.
// Everything else prompt() shows is Qt's. Runs on the GUI thread, but for ScriptReplies.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/link/link_frames.h"

namespace cefshim {

extern const char kPageScriptSource[];
extern const char kPageVideoSource[];

// The link to a browser's pagehost as a waiting page call sees it: the call waits on the
// socket its answer comes on and reads what comes, in turn with any other reader.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // The sockets an answer can come on, to wait on (-1 for none): the reply channel, and the
  // link, which carries the answer when the call sent something on it first.
  struct ReplyFds {
    int channel = -1;
    int link = -1;
  };
  virtual ReplyFds reply_fds() const = 0;
  // Reads what the sockets hold now, without blocking, and hands every frame on in order
  // (answers through ScriptReplies::Deliver).
  virtual void ReadReplies() = 0;
  // As ReadReplies, reading only the sockets a wait found readable (the reply channel, the
  // link).
  virtual void ReadReadable(bool channel_readable, bool link_readable) { ReadReplies(); }
  // A call stopped waiting for an answer that is still to come: it must be read anyway.
  virtual void WatchLateReplies() {}
};

// The answers to a browser's waiting page calls, handed straight to the blocked call by
// whichever thread reads them from the link: the waiting thread itself or the link's IO
// thread.
class ScriptReplies {
 public:
  ScriptReplies();
  ~ScriptReplies();
  ScriptReplies(const ScriptReplies&) = delete;
  ScriptReplies& operator=(const ScriptReplies&) = delete;

  // Any thread: the link that waiting calls read from (none: they wait to be handed their
  // answer). ClearSource forgets |source| only while it is the current one.
  void SetSource(std::weak_ptr<ReplySource> source);
  void ClearSource(const ReplySource* source);

  // Any thread: stores the answer carried by the kScriptReply |payload| for its waiting
  // call. For a call nobody waits for any more (pagehost did not confirm in time that it
  // pushes the callbacks), answers the kScriptCall payload ("late", call id 0) that hands
  // them back to pagehost to be pushed; else "".
  std::string Deliver(const std::string& payload);
  // Any thread: the pagehost is gone; every waiting call answers undefined at once.
  void Abandon();
  // Any thread: the source's socket changed; a waiting call goes on waiting on the new one.
  void Refresh();
  // Any thread: whether answers are due that no call waits for.
  bool HasLate();

 private:
  friend class PageScriptHost;
  struct Waiter {
    bool done = false;
    std::string answer;
  };
  // Waits until |waiter| is done or |deadline|; with |lock| held on entry and return.
  void Wait(std::unique_lock<std::mutex>& lock,
            const Waiter& waiter,
            std::chrono::steady_clock::time_point deadline);
  // With mutex_ held: a call answered by another thread than the one waiting on the socket.
  void WakeWaiter();

  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<uint32_t, Waiter*> waiters_;
  std::set<uint32_t> late_;  // calls whose page stopped waiting without pagehost's word
  std::weak_ptr<ReplySource> source_;
  const ReplySource* source_key_ = nullptr;
  uint64_t source_changes_ = 0;  // counts SetSource and Refresh
  int wake_fd_ = -1;             // an eventfd that ends the waiting thread's wait on the socket
  bool polling_ = false;
  std::thread::id waiting_thread_;
};
class PageScriptHost {
 public:
  // Queues a link frame to the browser's pagehost; false when no pagehost is connected.
  using FrameSender = std::function<bool(LinkFrameKind kind, const std::string& payload)>;
  // Whether a frame of |security_origin| showing |page_url| may have the native objects
  // mounted; the others get no context in pagehost and their calls are refused.
  using MountPolicy = std::function<bool(const QUrl& security_origin, const QUrl& page_url)>;

  PageScriptHost(int browser_id, int64_t main_frame_id, FrameSender sender);
  ~PageScriptHost();

  // Without a policy every frame that carries the token may mount.
  void set_mount_policy(MountPolicy policy) { mount_policy_ = std::move(policy); }

  // The script to insert into the page's script collection.
  QWebEngineScript MakeScript() const;
  const std::string& token() const { return token_; }
  // The text a page call's prompt message starts with.
  const std::string& marker() const { return marker_; }

  // From QWebEnginePage::javaScriptPrompt: true when the prompt was a page call (|result|
  // holds the answer, empty for undefined); false for a real prompt.
  bool HandlePrompt(const QUrl& security_origin,
                    const QString& message,
                    const QString& default_value,
                    QString* result);
  // Where the link's reading thread hands kScriptReply frames (ScriptReplies::Deliver).
  std::shared_ptr<ScriptReplies> replies() const { return replies_; }
  // A pagehost (re)connected: it learns the token.
  void OnLinkStarted();
  // The pagehost went away: waiting calls answer undefined at once; contexts are forgotten
  // (the layer reloads the page).
  void OnLinkLost();
  // The main frame's document was replaced or its renderer is gone: every context is
  // released.
  void ReleaseAll();
  // Main documents the page script opened in so far, with native objects or without.
  uint64_t main_documents_opened() const { return main_documents_opened_; }
  // The main document's context, 0 when it has none.
  int32_t main_context() const;

  // Pagehost released context |context_id| at its page's word (the page navigated away or
  // its frame was removed): its calls are refused from now on. The frame's handoff stays,
  // for the frame's next document.
  void ForgetContext(int32_t context_id) { contexts_.erase(context_id); }
  size_t context_count() const { return contexts_.size(); }
  // Calls refused (token, origin or context).
  uint64_t refused() const { return refused_; }
  // Fast calls answered undefined because their answer took too long (or went to a
  // declared-slow method).
  uint64_t late_calls() const { return late_calls_; }

 private:
  struct ContextInfo {
    std::string origin;
    int64_t frame_id;
    std::set<int64_t> slow_functions;  // native functions declared slow
  };
  // The page's "open": mounts the native objects for a new context when the mount policy
  // allows; |result| gets the context id and the mount description, and for a sub-frame the
  // one-time secret that hands its frame id to the frame's next document.
  void HandleOpen(const QUrl& security_origin,
                  const std::string& origin,
                  const QJsonObject& head,
                  QString* result);
  // The page's "call" of native function |function_id| of context |context_id| of |origin|:
  // forwards |body| and sets |result| to the answer, left empty (undefined) when refused,
  // late or gone.
  void HandleCall(const std::string& origin,
                  int32_t context_id,
                  int64_t function_id,
                  const QString& body,
                  QString* result);
  // Reads a call's header (after the marker in |text|) when it has exactly the form the
  // injected script writes, with this browser's token; false for anything else, which is
  // then read as JSON.
  bool ParseCallHead(const std::string& text, int32_t* context_id, int64_t* function_id) const;
  // The origin of |security_origin| as the contexts record it (the last one is kept).
  const std::string& OriginOf(const QUrl& security_origin);
  // Sends a script call and waits at most |limit| for its answer (then for pagehost's word
  // that it stops waiting); false when the pagehost is gone or the answer did not come in
  // time (its callbacks are then pushed to the page), at once without a limit. A call too
  // large for the link is not sent: its answer is the exception "page call too large".
  bool CallPagehost(int32_t context_id,
                    const std::string& op,
                    const std::string& json,
                    std::chrono::milliseconds limit,
                    std::string* answer);

  const int browser_id_;
  const int64_t main_frame_id_;
  FrameSender sender_;
  MountPolicy mount_policy_;
  std::string token_;
  std::string marker_;
  std::string call_head_;  // a call's header up to the context id
  QUrl last_origin_url_;
  std::string last_origin_;
  bool link_up_ = false;
  int32_t next_context_id_ = 1;
  int64_t next_frame_id_;
  uint32_t next_call_id_ = 1;
  std::map<int32_t, ContextInfo> contexts_;
  // Sub-frame ids by the one-time secret their current document was given; the frame's
  // next document presents it (page_script.js carries it over in the frame's name).
  std::map<std::string, int64_t> handoffs_;
  std::shared_ptr<ScriptReplies> replies_ = std::make_shared<ScriptReplies>();
  uint64_t refused_ = 0;
  uint64_t late_calls_ = 0;
  uint64_t main_documents_opened_ = 0;
};

// How long a fast page call blocks the GUI thread for its answer (3 s unless set).
std::chrono::milliseconds PageCallTimeLimit();

}  // namespace cefshim
