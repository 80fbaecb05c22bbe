#include "renderer/renderer_process.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/common/json_escape.h"
#include "common/link/lifecycle_frame.h"
#include "common/link/script_call_frame.h"
#include "common/link/video_frames.h"
#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"
#include "include/cefshim/process_main.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"
#include "renderer/page_json.h"
#include "renderer/page_value_codec.h"

namespace cefshim {

namespace {

const char kMainProcessIdSwitch[] = "mainprocessid";
// Installs the renderer role's main when pagehost links this library.
struct RegisterRendererMain {
  RegisterRendererMain() { SetRendererProcessMain(&RunRendererProcess); }
} g_register_renderer_main;

}  // namespace

// Where the renderer's outgoing traffic goes: process messages and pushes to the link;
// invocations queued while a page call runs join that call's answer instead, so they run in
// the page before the call returns.
class RendererProcess::Transport : public PageInvocationSink, public RendererOutbox {
 public:
  Transport(std::shared_ptr<LinkClient> link, std::shared_ptr<PushServer> push_server)
      : link_(std::move(link)), push_server_(std::move(push_server)) {}

  void set_browser_id(int32_t id) { browser_id_ = id; }

  // Renderer thread: collects the invocations of |context_id| into |into| until EndCall.
  void BeginCall(int32_t context_id, std::vector<PageInvocation>* into) {
    active_calls_.push_back(ActiveCall{context_id, into});
  }
  void EndCall() { active_calls_.pop_back(); }

  void OnPageInvocation(PageInvocation invocation) override {
    for (auto it = active_calls_.rbegin(); it != active_calls_.rend(); ++it) {
      if (it->context_id == invocation.context_id) {
        it->into->push_back(std::move(invocation));
        return;
      }
    }
    Push(std::move(invocation));
  }

  // Renderer thread: sends |invocation| to its page over the push connection, after every
  // invocation pushed before it.
  void Push(PageInvocation invocation) {
    CefRefPtr<V8ContextImpl> context = V8ContextImpl::FromId(invocation.context_id);
    std::vector<std::shared_ptr<const std::string>> binaries;
    std::string json = EncodeInvocation(invocation, context.get(), &binaries);
    std::string key;
    if (!binaries.empty()) {
      // Frames coalesce per context, page function and stream name (the leading text).
      key = std::to_string(invocation.context_id) + ":" + std::to_string(invocation.function_id);
      if (!invocation.arguments.empty() && invocation.arguments[0]->IsString())
        key += ":" + invocation.arguments[0]->GetStringValue().ToString();
    }
    if (!key.empty()) {
      // The page acknowledges a frame by its stream key.
      json.pop_back();
      json += ",\"k\":";
      plat::AppendJsonString(json, key);
      json += "}";
    }
    if (!push_server_)
      return;
    std::vector<SharedBytes> parts;
    for (auto& binary : binaries) {
      const size_t size = binary->size();
      parts.push_back(SharedBytes{std::move(binary), 0, size});
    }
    push_server_->Push(static_cast<int32_t>(invocation.context_id), std::move(json),
                       std::move(parts), key);
  }

  void SendProcessMessage(int browser_id,
                          int64_t frame_id,
                          CefRefPtr<CefProcessMessage> message) override {
    link_->Send(LinkFrameKind::kProcessMessage, browser_id, EncodeProcessMessage(message));
  }

  void SendBrowserCommand(int browser_id, const std::string& command) override {
    std::string payload;
    WireWriter writer(&payload);
    writer.PutString(command);
    link_->Send(LinkFrameKind::kBrowserCommand, browser_id, payload);
  }

 private:
  struct ActiveCall {
    int32_t context_id;
    std::vector<PageInvocation>* into;
  };
  std::shared_ptr<LinkClient> link_;
  std::shared_ptr<PushServer> push_server_;
  int32_t browser_id_ = 0;
  std::vector<ActiveCall> active_calls_;
};

RendererProcess::RendererProcess(std::unique_ptr<LinkClient> link, CefRefPtr<CefApp> app)
    : link_(std::move(link)), app_(app) {
  push_server_ = std::make_shared<PushServer>(
      [this](int32_t context_id, const std::string& text) {
        CefPostTask(TID_RENDERER, [this, context_id, text] { OnPageMessage(context_id, text); });
      },
      [this](int32_t context_id, const std::string& call, PushServer::Answer answer) {
        const bool posted = CefPostTask(TID_RENDERER, [this, context_id, call, answer] {
          answer(OnSlowCall(context_id, call));
        });
        if (!posted)
          answer(kGoneAnswer);
      });
  if (!push_server_->Start()) {
    // Without it pushes, frames and slow calls have no way to the page: the pagehost does
    // not run half-working (the browser reports it like a renderer that died).
    LOG(ERROR) << "push server could not listen on the loopback interface";
    push_server_ = nullptr;
  }
  transport_ = std::make_shared<Transport>(link_, push_server_);
}

RendererProcess::~RendererProcess() {
  if (push_server_)
    push_server_->Stop();
  link_->Close();
}

uint64_t RendererProcess::frames_sent() const {
  return push_server_ ? push_server_->frames_sent() : 0;
}

uint64_t RendererProcess::frames_dropped() const {
  return push_server_ ? push_server_->frames_dropped() : 0;
}

CefRefPtr<CefRenderProcessHandler> RendererProcess::handler() {
  return app_ ? app_->GetRenderProcessHandler() : nullptr;
}

int RendererProcess::Run() {
  if (!push_server_) {
    // Without it pushes, frames and slow calls have no way to the page: the pagehost ends
    // (the browser reports it like a renderer that died) instead of running half-working.
    link_->Close();
    return 1;
  }
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  busy_timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  // Until the renderer thread first waits on the socket, it counts as busy.
  ArmBusyTimer(true);
  renderer_ = std::make_shared<TaskThread>(
      TaskThread::IdleWatch{[this](bool* ready) { return BeginRendererWatch(ready); },
                            [this](bool readable) { EndRendererWatch(readable); }});
  // Known as TID_RENDERER before it runs anything: it may take the start-up list itself.
  RegisterThreadRunner(TID_RENDERER, renderer_);
  renderer_->Start();

  for (;;) {
    // Sleeps until the renderer thread has been busy for kHandOverMs (or the link ends):
    // short calls, the common case, never wake this thread.
    {
      // Without a timer (none could be made) it looks every kHandOverMs instead.
      pollfd fds[2] = {{busy_timer_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      const int timeout = busy_timer_fd_ >= 0 ? -1 : static_cast<int>(kHandOverMs);
      while (poll(fds, 2, timeout) < 0 && errno == EINTR) {
      }
      uint64_t expirations;
      while (read(busy_timer_fd_, &expirations, sizeof(expirations)) > 0) {
      }
      std::lock_guard<std::mutex> lock(watch_mutex_);
      if (link_ended_)
        break;
    }
    // Reads until the renderer thread waits on the socket again. The wait that follows its
    // return ends at the next frame, which the renderer thread takes itself.
    while (ReadOnMainThread()) {
      pollfd fds[2] = {{link_->fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
    }
  }

  // Every context is released and the browser destroyed before the renderer ends.
  std::promise<void> done;
  if (renderer_->PostTask(CefCreateClosureTask([this, &done] {
                            DestroyBrowser();
                            done.set_value();
                          }),
                          0)) {
    done.get_future().wait();
  }
  // Tasks posted meanwhile (a page message from the push server) run as the thread stops,
  // so it keeps its name until then; once stopped it takes no more.
  renderer_->Stop();
  UnregisterThreadRunner(TID_RENDERER);
  link_->Close();
  if (stop_fd_ >= 0)
    close(stop_fd_);
  stop_fd_ = -1;
  if (busy_timer_fd_ >= 0)
    close(busy_timer_fd_);
  busy_timer_fd_ = -1;
  return 0;
}

bool RendererProcess::Admit(const LinkFrameReader::Frame& frame, bool* last) {
  if (first_frame_ && frame.kind != LinkFrameKind::kStartup) {
    LOG(ERROR) << "renderer link: the first frame is not the start-up list";
    return false;
  }
  first_frame_ = false;
  *last = frame.kind == LinkFrameKind::kLifecycle && !frame.payload.empty() &&
          static_cast<uint8_t>(frame.payload[0]) ==
              static_cast<uint8_t>(LinkLifecycle::kBrowserDestroyed);
  return true;
}

bool RendererProcess::ReadOnMainThread() {
  std::lock_guard<std::mutex> lock(read_mutex_);
  {
    std::lock_guard<std::mutex> watch(watch_mutex_);
    if (renderer_reads_ || link_ended_)
      return false;
  }
  for (;;) {
    LinkFrameReader::Frame frame;
    const int r = link_->TakeFrame(&frame);
    if (r == 0)
      return true;
    bool last = false;
    if (r < 0 || !Admit(frame, &last)) {
      EndLink(r == -2);
      return false;
    }
    if (frame.kind == LinkFrameKind::kVideoFrame) {
      // Straight to the push server: frames do not wait for the renderer thread.
      OnVideoFrame(std::make_shared<const std::string>(std::move(frame.payload)));
    } else if (frame.kind == LinkFrameKind::kScriptCall && OnUnwait(frame)) {
      // The browser stops waiting for a call, most likely the one the renderer thread is
      // running now: answered here at once.
    } else {
      auto queued = std::make_shared<LinkFrameReader::Frame>(std::move(frame));
      renderer_->PostTask(CefCreateClosureTask([this, queued] { HandleFrame(*queued); }), 0);
    }
    if (last) {
      EndLink(false);
      return false;
    }
  }
}

int RendererProcess::BeginRendererWatch(bool* ready) {
  {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (link_ended_)
      return -1;
    if (!renderer_reads_) {
      renderer_reads_ = true;
      ArmBusyTimer(false);
    }
  }
  std::lock_guard<std::mutex> lock(read_mutex_);
  *ready = link_->HasBufferedFrame();
  return link_->fd();
}

void RendererProcess::EndRendererWatch(bool readable) {
  LinkFrameReader::Frame frame;
  const bool take = readable && TakeOnRenderer(&frame);
  // Busy from here on: the main thread reads meanwhile.
  SetRendererReads(false);
  if (take)
    HandleFrame(frame);
}

bool RendererProcess::TakeOnRenderer(LinkFrameReader::Frame* frame) {
  std::lock_guard<std::mutex> lock(read_mutex_);
  // Frames the main thread queued came earlier: they run first.
  if (renderer_->HasDueTask())
    return false;
  for (;;) {
    const int r = link_->TakeFrame(frame);
    if (r == 0)
      return false;
    bool last = false;
    if (r < 0 || !Admit(*frame, &last)) {
      EndLink(r == -2);
      return false;
    }
    if (last)
      EndLink(false);
    if (frame->kind != LinkFrameKind::kVideoFrame)
      return true;
    OnVideoFrame(std::make_shared<const std::string>(std::move(frame->payload)));
    if (last)
      return false;
  }
}

void RendererProcess::SetRendererReads(bool reads) {
  std::lock_guard<std::mutex> lock(watch_mutex_);
  if (renderer_reads_ == reads)
    return;
  renderer_reads_ = reads;
  ArmBusyTimer(!reads);
}

void RendererProcess::ArmBusyTimer(bool busy) {
  if (busy_timer_fd_ < 0)
    return;
  itimerspec when{};
  if (busy)
    when.it_value.tv_nsec = kHandOverMs * 1000000L;
  timerfd_settime(busy_timer_fd_, 0, &when, nullptr);
}

void RendererProcess::EndLink(bool failed) {
  if (failed)
    LOG(ERROR) << "renderer link: read failed or malformed frame";
  {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    link_ended_ = true;
  }
  const uint64_t one = 1;
  if (stop_fd_ >= 0 && write(stop_fd_, &one, sizeof(one)) < 0) {
    // the main thread then sees the end when the socket closes
  }
}

void RendererProcess::HandleFrame(const LinkFrameReader::Frame& frame) {
  CEF_REQUIRE_RENDERER_THREAD();
  switch (frame.kind) {
    case LinkFrameKind::kStartup:
      OnStartup(frame.browser_id, frame.payload);
      break;
    case LinkFrameKind::kProcessMessage:
      OnProcessMessage(frame.payload);
      break;
    case LinkFrameKind::kLifecycle:
      OnLifecycle(frame.payload);
      break;
    case LinkFrameKind::kScriptCall:
      OnScriptCall(frame.payload);
      break;
    default:
      LOG(WARNING) << "renderer link: unexpected frame kind " << static_cast<int>(frame.kind);
      break;
  }
}

void RendererProcess::OnStartup(int32_t browser_id, const std::string& payload) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (started_)
    return;
  started_ = true;
  WireReader reader(payload.data(), payload.size());
  CefRefPtr<CefListValue> startup = reader.GetList();
  if (!startup)
    startup = CefListValue::Create();
  browser_id_ = browser_id;
  transport_->set_browser_id(browser_id);
  CefRefPtr<CefRenderProcessHandler> h = handler();
  if (h) {
    h->OnRenderThreadCreated(startup);
    h->OnWebKitInitialized();
  }
  // One pagehost serves one browser: it exists from the start.
  browser_ = new RendererBrowser(browser_id, false, transport_);
  if (h)
    h->OnBrowserCreated(browser_.get(), CefDictionaryValue::Create());
}

void RendererProcess::OnProcessMessage(const std::string& payload) {
  CEF_REQUIRE_RENDERER_THREAD();
  CefRefPtr<CefProcessMessage> message = DecodeProcessMessage(payload.data(), payload.size());
  if (!message || !browser_)
    return;
  CefRefPtr<CefRenderProcessHandler> h = handler();
  if (h)
    h->OnProcessMessageReceived(browser_.get(), browser_->GetMainFrame(), PID_BROWSER, message);
}

void RendererProcess::OnLifecycle(const std::string& payload) {
  CEF_REQUIRE_RENDERER_THREAD();
  WireReader reader(payload.data(), payload.size());
  uint8_t event = 0;
  int64_t frame_id = 0;
  int32_t context_id = 0;
  if (!GetLifecycleHead(&reader, &event, &frame_id, &context_id))
    return;
  switch (static_cast<LinkLifecycle>(event)) {
    case LinkLifecycle::kBrowserCreated: {
      // The browser exists since start-up; this frame brings its token.
      std::string token;
      if (reader.GetString(&token) && push_server_)
        push_server_->SetToken(token);
      break;
    }
    case LinkLifecycle::kBrowserDestroyed:
      DestroyBrowser();
      break;
    case LinkLifecycle::kContextCreated: {
      std::string url, name;
      uint8_t is_main = 0;
      int64_t parent_id = 0;
      if (!reader.GetString(&url) || !reader.GetU8(&is_main) || !reader.GetI64(&parent_id) ||
          !reader.GetString(&name)) {
        LOG(ERROR) << "renderer link: malformed context announcement refused";
        return;
      }
      std::string origin;
      if (reader.GetString(&origin) && push_server_ && browser_ && context_id > 0 &&
          !contexts_.count(context_id)) {
        push_server_->AddContext(context_id, origin);
      }
      CreateContext(frame_id, context_id, url, is_main != 0, parent_id, name);
      break;
    }
    case LinkLifecycle::kContextReleased:
      // The main frame's document went, and the sub-frames with it.
      ReleaseContext(context_id, true);
      break;
    case LinkLifecycle::kLoadStart:
    case LinkLifecycle::kLoadEnd:
    case LinkLifecycle::kLoadError: {
      CefRefPtr<CefRenderProcessHandler> h = handler();
      CefRefPtr<CefLoadHandler> load = h ? h->GetLoadHandler() : nullptr;
      if (!load || !browser_)
        return;
      CefRefPtr<CefFrame> frame = browser_->GetFrame(frame_id);
      if (!frame)
        frame = browser_->GetMainFrame();
      if (!frame)  // a page without native objects has a main frame all the same
        frame = browser_->AddFrame(frame_id, 0, true, CefString(), CefString());
      if (static_cast<LinkLifecycle>(event) == LinkLifecycle::kLoadStart)
        load->OnLoadStart(browser_.get(), frame, TT_EXPLICIT);
      else if (static_cast<LinkLifecycle>(event) == LinkLifecycle::kLoadEnd)
        load->OnLoadEnd(browser_.get(), frame, 200);
      else
        load->OnLoadError(browser_.get(), frame, ERR_FAILED, "net::ERR_FAILED", frame->GetURL());
      break;
    }
  }
}

void RendererProcess::CreateContext(int64_t frame_id,
                                    int32_t context_id,
                                    const std::string& url,
                                    bool is_main,
                                    int64_t parent_id,
                                    const std::string& name) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!browser_ || context_id <= 0 || contexts_.count(context_id)) {
    LOG(ERROR) << "renderer link: context " << context_id << " refused";
    return;
  }
  // A frame's old context goes before its next one comes.
  ReleaseFrameContexts(frame_id);
  CefRefPtr<RendererFrame> frame;
  CefRefPtr<CefFrame> existing = browser_->GetFrame(frame_id);
  if (existing && existing->IsMain() == is_main) {
    frame = static_cast<RendererFrame*>(existing.get());
    frame->set_url(CefString(url));
  } else {
    frame = browser_->AddFrame(frame_id, parent_id, is_main, CefString(name), CefString(url));
  }
  CefRefPtr<V8ContextImpl> context =
      new V8ContextImpl(context_id, browser_.get(), frame.get(), transport_);
  contexts_[context_id] = ContextEntry{context, frame};
  CefRefPtr<CefRenderProcessHandler> h = handler();
  if (h) {
    ScopedV8Context scope(context.get());
    h->OnContextCreated(browser_.get(), frame.get(), context.get());
  }
}

void RendererProcess::ReleaseContext(int32_t context_id, bool sub_frame_gone) {
  CEF_REQUIRE_RENDERER_THREAD();
  auto it = contexts_.find(context_id);
  if (it == contexts_.end())
    return;
  ContextEntry entry = it->second;
  contexts_.erase(it);

  if (push_server_)
    push_server_->RemoveContext(context_id);
  for (const VideoStreams::Key& key : video_streams_.RemoveContext(context_id))
    SendVideoInterest(false, key);
  CefRefPtr<CefRenderProcessHandler> h = handler();
  if (h)
    h->OnContextReleased(browser_.get(), entry.frame.get(), entry.context.get());
  entry.context->MarkReleased();
  if (sub_frame_gone && !entry.frame->IsMain() && browser_) {
    // A sub-frame left without a document goes (its handlers see it invalid from now on).
    const int64_t frame_id = entry.frame->GetIdentifier();
    const bool frame_in_use = std::any_of(
        contexts_.begin(), contexts_.end(),
        [frame_id](const auto& other) { return other.second.frame->GetIdentifier() == frame_id; });
    if (!frame_in_use)
      browser_->RemoveFrame(frame_id);
  }
}

void RendererProcess::ReleaseFrameContexts(int64_t frame_id) {
  CEF_REQUIRE_RENDERER_THREAD();
  std::vector<int32_t> ids;
  for (const auto& entry : contexts_) {
    if (entry.second.frame->GetIdentifier() == frame_id)
      ids.push_back(entry.first);
  }
  for (int32_t id : ids)
    ReleaseContext(id);
}

void RendererProcess::DestroyBrowser() {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!browser_)
    return;
  while (!contexts_.empty())
    ReleaseContext(contexts_.begin()->first);
  CefRefPtr<CefRenderProcessHandler> h = handler();
  if (h)
    h->OnBrowserDestroyed(browser_.get());
  browser_->Close();
  browser_ = nullptr;
}

bool RendererProcess::OnUnwait(const LinkFrameReader::Frame& frame) {
  ScriptCallFrame call;
  if (!DecodeScriptCallHead(frame.payload, &call) || call.op != kScriptOpUnwait)
    return false;
  StopWaiting(frame.browser_id, call);
  return true;
}

void RendererProcess::PushInvocation(PageInvocation invocation) {
  transport_->Push(std::move(invocation));
}

NativeCallResult RendererProcess::CallCollecting(CefRefPtr<V8ContextImpl> context,
                                                 CefRefPtr<CefV8Value> function,
                                                 CefRefPtr<CefV8Value> receiver,
                                                 const CefV8ValueList& arguments,
                                                 std::vector<PageInvocation>* queued) {
  transport_->BeginCall(context->id(), queued);
  NativeCallResult result = CallNativeFunction(context, function, receiver, arguments);
  transport_->EndCall();
  return result;
}

void RendererProcess::OnPageMessage(int32_t context_id, const std::string& text) {
  CEF_REQUIRE_RENDERER_THREAD();
  auto it = contexts_.find(context_id);
  if (it == contexts_.end())
    return;
  rapidjson::Document doc;
  if (!cefshim::ParsePageJsonObject(text, &doc)) {
    LOG(WARNING) << "malformed page message refused";
    return;
  }
  if (doc.HasMember("release")) {
    // The page is hidden for good: navigated away (its frame's next context follows) or a
    // sub-frame removed from its parent (the frame goes).
    const int64_t frame_id = it->second.frame->GetIdentifier();
    ReleaseContext(context_id, true);
    // The browser forgets the context too (it hears of no sub-frame's going otherwise).
    if (browser_) {
      link_->Send(LinkFrameKind::kLifecycle, browser_->GetIdentifier(),
                  LifecyclePayload(LinkLifecycle::kContextReleased, frame_id, context_id));
    }
    return;
  }
  auto video = doc.FindMember("video");
  if (video != doc.MemberEnd()) {
    const auto& v = video->value;
    if (!v.IsObject() || !v.HasMember("o") || !v["o"].IsString() || !v.HasMember("n") ||
        !v["n"].IsString() || !v.HasMember("on") || !v["on"].IsBool()) {
      LOG(WARNING) << "malformed video stream request refused";
      return;
    }
    VideoStreams::Key key(std::string(v["o"].GetString(), v["o"].GetStringLength()),
                          std::string(v["n"].GetString(), v["n"].GetStringLength()));
    if (v["on"].GetBool()) {
      bool accepted = false;
      if (video_streams_.Add(context_id, key, &accepted))
        SendVideoInterest(true, key);
      if (!accepted)
        LOG(WARNING) << "video stream request of context " << context_id << " refused";
    } else if (video_streams_.Remove(context_id, key)) {
      SendVideoInterest(false, key);
    }
    return;
  }
  for (const char* op : {kScriptOpError, kScriptOpCall}) {
    auto m = doc.FindMember(op);
    if (m == doc.MemberEnd())
      continue;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m->value.Accept(writer);
    // Nobody waits for these: a call's callbacks are pushed.
    AnswerCall(&it->second, op, std::string(buffer.GetString(), buffer.GetSize()),
               [] { return false; });
    return;
  }
}

void RendererProcess::SendVideoInterest(bool shown, const VideoStreams::Key& key) {
  link_->Send(LinkFrameKind::kVideoStreams, browser_id_,
              EncodeVideoStreamInterest(shown, key.first, key.second));
}

void RendererProcess::OnVideoFrame(const std::shared_ptr<const std::string>& payload) {
  VideoFrameHeader header;
  if (!DecodeVideoFrameHeader(*payload, &header)) {
    LOG(WARNING) << "renderer link: malformed video frame dropped";
    return;
  }
  uint32_t stream_id = 0;
  std::vector<int32_t> viewers =
      video_streams_.Viewers(VideoStreams::Key(header.owner, header.name), &stream_id);
  if (viewers.empty() || !push_server_)
    return;  // without the push server there is no way to the page for frames
  std::string json = "{\"vf\":1,\"o\":";
  plat::AppendJsonString(json, header.owner);
  json += ",\"n\":";
  plat::AppendJsonString(json, header.name);
  json += ",\"w\":" + std::to_string(header.width) + ",\"h\":" + std::to_string(header.height) +
          ",\"r\":" + std::to_string(header.rotation) +
          ",\"t\":" + std::to_string(header.render_time_ms) + ",\"k\":\"v" +
          std::to_string(stream_id) + "\"}";
  const std::string key = "v" + std::to_string(stream_id);
  for (int32_t context_id : viewers) {
    // Every context shares the link frame's planes.
    std::vector<SharedBytes> planes{SharedBytes{payload, header.planes_offset, header.planes_size}};
    push_server_->Push(context_id, json, std::move(planes), key);
  }
}

int RunRendererProcess(const CefMainArgs& args,
                       CefRefPtr<CefApp> application,
                       CefRefPtr<CefCommandLine> command_line) {
  // Let the browser process attach to this one (crash dumps).
  std::string main_pid = command_line->GetSwitchValue(kMainProcessIdSwitch).ToString();
  if (!main_pid.empty()) {
    char* end = nullptr;
    long pid = std::strtol(main_pid.c_str(), &end, 10);
    if (end && *end == '\0' && pid > 0)
      prctl(PR_SET_PTRACER, static_cast<unsigned long>(pid), 0, 0, 0);
  }
  const std::string link_path = command_line->GetSwitchValue(switches::kLinkSocket).ToString();
  int fd = LinkClient::Connect(link_path);
  if (fd < 0) {
    LOG(ERROR) << "renderer link could not be connected";
    return 1;
  }
  auto link = std::make_unique<LinkClient>(fd);
  // The answers to page calls get a connection of their own, read only by the browser
  // thread waiting for them; without it they go on the link.
  link->SetReplySocket(LinkClient::Connect(link_path));
  RendererProcess process(std::move(link), application);
  return process.Run();
}

}  // namespace cefshim
