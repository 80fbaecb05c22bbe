// The browser end of the renderer links: one pagehost per browser, started by the layer
// with --type=renderer, the link socket switch and what OnBeforeChildProcessLaunch adds;
// the start-up list of OnRenderProcessThreadCreated is its first frame. Process messages
// travel both ways in order; a pagehost that dies is reported like a renderer crash,
// restarted, and the page reloaded. The sockets live on the IO thread; a frame of the page
// script transport sent while its link is idle is written by the sending thread at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/link/link_frames.h"
#include "include/cef_app.h"
#include "include/cef_process_message.h"

namespace cefshim {

class BrowserImpl;
class IoThread;
class RendererLink;

class RendererLinks {
 public:
  // What the links need of the layer, given at construction (the links do not reach back
  // into the layer's context).
  struct Environment {
    // The pagehost program; none is started when it is empty. One that cannot be started
    // is reported to the client as a lost renderer.
    std::string subprocess_path;
    // Its browser-process handler adds to each pagehost's command line and start-up list.
    CefRefPtr<CefApp> application;
    // UI thread: the live browser of an id; null when none or the layer is gone.
    std::function<CefRefPtr<BrowserImpl>(int browser_id)> find_browser;
    // UI thread: whether |links| are still the layer's links (false once it has ended).
    std::function<bool(const RendererLinks* links)> is_current;
  };

  RendererLinks(IoThread* io, Environment environment);
  ~RendererLinks();

  // UI thread: starts the pagehost of |browser| (nothing when no subprocess path is set).
  void StartFor(BrowserImpl* browser);
  // UI thread: ends the pagehost of a browser that goes away.
  void StopFor(int browser_id);
  void StopAll();
  // Any thread: queues |message| for the pagehost of |browser_id|, in order.
  void Send(int browser_id, CefRefPtr<CefProcessMessage> message);
  // Any thread: queues a frame of the page script transport for the pagehost of
  // |browser_id|, in order with the process messages; false when it has none or its link
  // has closed.
  bool SendFrame(int browser_id, LinkFrameKind kind, const std::string& payload);

 private:
  friend class RendererLink;
  // The link of |browser_id| (taken out of the table with |remove|); null when none.
  std::shared_ptr<RendererLink> Find(int browser_id, bool remove);
  // IO thread -> UI thread: the link of |browser_id| ended with its child's |status|.
  void OnLinkLost(int browser_id, int termination_status, int generation);
  // IO thread -> UI thread: the pagehost of |browser_id| could not be started; page calls
  // answer undefined until the next start, and the client hears of a lost renderer.
  void OnStartFailed(int browser_id, int generation);
  // Takes the link of |browser_id| out of the table when it is still of |generation|.
  bool TakeCurrentLink(int browser_id, int generation);

  IoThread* io_;
  const Environment environment_;
  std::string socket_dir_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<RendererLink>> links_;
  std::map<int, int> restarts_;
  int next_generation_ = 0;
};

}  // namespace cefshim
