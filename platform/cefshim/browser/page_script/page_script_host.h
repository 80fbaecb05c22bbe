// The browser process's end of the page script transport for one browser: the script
// injected into its documents (with the browser's secret token), and the synchronous call
// path. Page calls arrive through window.prompt with a marker; the host checks marker,
// token and the calling frame's origin, forwards the call to the browser's pagehost over
// the link and waits for the answer while the GUI stays responsive (a local event loop), as
// the engine's own prompt dialog does. Everything else prompt() shows is Qt's. Runs on the
// GUI thread, but for ScriptReplies, which takes answers from any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/link/link_frames.h"

class QEventLoop;

namespace cefshim {

extern const char kPageScriptSource[];
extern const char kPageVideoSource[];

// The answers to a browser's waiting page calls. The link's reading thread hands them over
// directly: a call that is answered quickly is woken without the GUI thread's event loop (it
// blocks for a few milliseconds first); one that takes longer waits in a local event loop,
// which must then be woken on the GUI thread.
class ScriptReplies {
 public:
  // Any thread: stores the answer carried by the kScriptReply |payload| for its call. True
  // when that call waits in its event loop and WakeAnswered must run on the GUI thread.
  bool Deliver(const std::string& payload);

 private:
  friend class PageScriptHost;
  struct Waiter {
    bool blocking = true;  // still in the short blocking wait
    bool done = false;
    std::string answer;
    QEventLoop* loop = nullptr;
  };
  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<uint32_t, Waiter*> waiters_;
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
  // GUI thread: a kScriptReply frame from the pagehost.
  void OnScriptReply(const std::string& payload);
  // Where the link's reading thread hands kScriptReply frames (ScriptReplies::Deliver).
  std::shared_ptr<ScriptReplies> replies() const { return replies_; }
  // GUI thread: ends the event loops of the calls that have their answer.
  void WakeAnswered();
  // A pagehost (re)connected: it learns the token.
  void OnLinkStarted();
  // The pagehost went away: waiting calls answer undefined at once; contexts are forgotten
  // (the layer reloads the page).
  void OnLinkLost();
  // The main frame navigates or its renderer is gone: every context is released.
  void ReleaseAll();

  size_t context_count() const { return contexts_.size(); }
  // Calls refused (token, origin or context).
  uint64_t refused() const { return refused_; }

 private:
  struct ContextInfo {
    std::string origin;
    int64_t frame_id;
  };
  // Sends a script call and waits for its answer; false when the pagehost is gone.
  bool CallPagehost(int32_t context_id,
                    const std::string& op,
                    const std::string& json,
                    std::string* answer);

  const int browser_id_;
  const int64_t main_frame_id_;
  FrameSender sender_;
  MountPolicy mount_policy_;
  std::string token_;
  std::string marker_;
  bool link_up_ = false;
  int32_t next_context_id_ = 1;
  int64_t next_frame_id_;
  uint32_t next_call_id_ = 1;
  std::map<int32_t, ContextInfo> contexts_;
  std::shared_ptr<ScriptReplies> replies_ = std::make_shared<ScriptReplies>();
  uint64_t refused_ = 0;
};

}  // namespace cefshim
