#include "browser/renderer_links.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os/process.h"
#include "browser/browser_impl.h"
#include "browser/io_thread.h"
#include "browser/renderer_link.h"
#include "browser/ui_thread.h"
#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "include/cefshim/process_main.h"
#include "include/wrapper/cef_helpers.h"

namespace cefshim {
namespace {

// A pagehost that dies this often is not started again.
constexpr int kMaxRestarts = 5;

}  // namespace

RendererLinks::RendererLinks(IoThread* io, Environment environment)
    : io_(io), environment_(std::move(environment)) {}

RendererLinks::~RendererLinks() {
  StopAll();
  if (!socket_dir_.empty())
    ::rmdir(socket_dir_.c_str());
}

void RendererLinks::StartFor(BrowserImpl* browser) {
  CEF_REQUIRE_UI_THREAD();
  const std::string& program = environment_.subprocess_path;
  // A program that cannot be run fails to start below and is reported like a lost renderer.
  if (program.empty())
    return;
  if (socket_dir_.empty()) {
    // A relative XDG_RUNTIME_DIR is ignored, as the XDG base directory rules say.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string base = (runtime && *runtime == '/') ? runtime : "/tmp";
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
  if (environment_.application)
    handler = environment_.application->GetBrowserProcessHandler();
  if (handler) {
    handler->OnBeforeChildProcessLaunch(command_line);
    handler->OnRenderProcessThreadCreated(startup);
  }
  std::string startup_payload;
  WireWriter(&startup_payload).PutList(startup);
  std::string startup_frame = MakeLinkFrame(LinkFrameKind::kStartup, id, startup_payload);

  auto link =
      std::make_shared<RendererLink>(this, io_->context(), id, generation, socket_path,
                                     browser->script_host()->replies(), environment_.find_browser);
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> args;
  for (size_t i = 1; i < argv.size(); ++i)
    args.push_back(argv[i].ToString());

  io_->Post([this, link, program, args, startup_frame, id, generation] {
    if (!link->Listen()) {
      LOG(ERROR) << "renderer link socket could not be made";
      link->Stop();  // removes its socket file, if one was made
      OnStartFailed(id, generation);
      return;
    }
    int error = 0;
    std::shared_ptr<plat::Process> child = plat::Process::Spawn(program, args, &error);
    if (!child) {
      LOG(ERROR) << "pagehost could not be started (errno " << error << ")";
      link->Stop();  // removes its listening socket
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
  PostUi([this, is_current = environment_.is_current, browser_id, generation] {
    if (!is_current(this))
      return;
    if (!TakeCurrentLink(browser_id, generation))
      return;
    CefRefPtr<BrowserImpl> browser = environment_.find_browser(browser_id);
    if (!browser)
      return;
    browser->script_host()->OnLinkLost();
    // The client hears of it as of a renderer that died at once; it is not started again,
    // as the same start would fail the same way.
    if (!browser->closing() && !browser->closed())
      browser->OnRendererLost(TS_ABNORMAL_TERMINATION);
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
  // A closed link stays current until the UI thread hears of its loss; a page call on the UI
  // thread in between would otherwise wait out its whole limit for an answer that cannot come.
  std::shared_ptr<RendererLink> link = Find(browser_id, false);
  if (!link || link->closed())
    return false;
  // One the link's queue can never take would be dropped once queued, unnoticed here.
  if (kLinkFrameHeader + payload.size() > kMaxQueuedLinkBytes) {
    LOG(ERROR) << "frame of " << payload.size() << " bytes for the pagehost of browser "
               << browser_id << " refused: larger than its link can queue";
    return false;
  }
  std::string frame = MakeLinkFrame(kind, browser_id, payload);
  if (link->WriteNow(frame))
    return true;
  link->PostToIo([link, frame = std::move(frame)]() mutable { link->Enqueue(std::move(frame)); });
  return true;
}

void RendererLinks::OnLinkLost(int browser_id, int termination_status, int generation) {
  PostUi([this, is_current = environment_.is_current, browser_id, termination_status, generation] {
    if (!is_current(this))
      return;
    // Only the current pagehost of the browser counts.
    if (!TakeCurrentLink(browser_id, generation))
      return;
    CefRefPtr<BrowserImpl> browser = environment_.find_browser(browser_id);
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
