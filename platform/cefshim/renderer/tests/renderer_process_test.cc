#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "common/link/link_frames.h"
#include "common/link/video_frames.h"
#include "common/link/wire_codec.h"
#include "include/cef_app.h"
#include "include/cef_v8.h"
#include "include/cefshim/page_order.h"
#include "include/wrapper/cef_closure_task.h"
#include "renderer/link_client.h"
#include "renderer/renderer_process.h"

namespace {

using cefshim::LinkFrameKind;
using cefshim::LinkLifecycle;

// A gate that a test opens: hold() waits at it on the renderer thread.
class Gate {
 public:
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    entered_ = open_ = false;
  }
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};
Gate g_hold;

// The native object a test page gets: add(a, b), fire(cb) calls cb during the call,
// later(cb) calls cb from a posted task, frames(cb) hands cb three frame planes, sleep(ms)
// holds the renderer thread for ms and answers ms, hold(cb) calls cb and then waits at
// g_hold, ran(n) answers whether the page has run push n as its calls told.
class TestObject : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (name == "add" && args.size() == 2) {
      retval = CefV8Value::CreateInt(args[0]->GetIntValue() + args[1]->GetIntValue());
      return true;
    }
    if (name == "fire" && args.size() == 1) {
      args[0]->ExecuteFunction(nullptr, {CefV8Value::CreateString("during")});
      retval = CefV8Value::CreateString("done");
      return true;
    }
    if (name == "later" && args.size() == 1) {
      CefRefPtr<CefV8Value> callback = args[0];
      CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
      CefPostTask(TID_RENDERER, [callback, context] {
        context->Enter();
        callback->ExecuteFunction(nullptr, {CefV8Value::CreateString("after")});
        context->Exit();
      });
      return true;
    }
    if (name == "frames" && args.size() == 3) {
      // The page is busy: frames are pushed from posted tasks, as a camera would.
      CefRefPtr<CefV8Value> callback = args[1];
      CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
      const int number = args[2]->GetIntValue();
      const std::string stream = args[0]->GetStringValue();
      CefPostTask(TID_RENDERER, [callback, context, number, stream] {
        std::string y(230400, 'y'), u(57600, 'u'), v(57600, 'v');
        context->Enter();
        callback->ExecuteFunction(
            nullptr,
            {CefV8Value::CreateString(stream), cef_v8value_create_array_buffer2(y.data(), y.size()),
             cef_v8value_create_array_buffer2(u.data(), u.size()),
             cef_v8value_create_array_buffer2(v.data(), v.size()), CefV8Value::CreateInt(number)});
        context->Exit();
      });
      return true;
    }
    if (name == "hold" && args.size() == 1) {
      args[0]->ExecuteFunction(nullptr, {CefV8Value::CreateString("during")});
      g_hold.Enter();
      return true;
    }
    if (name == "ran" && args.size() == 1) {
      retval = CefV8Value::CreateBool(cefshim::PageHasRunPush(
          CefV8Context::GetCurrentContext(), static_cast<uint64_t>(args[0]->GetIntValue())));
      return true;
    }
    if (name == "sleep" && args.size() == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(args[0]->GetIntValue()));
      retval = CefV8Value::CreateInt(args[0]->GetIntValue());
      return true;
    }
    if (name == "throw") {
      exception = "refused";
      return true;
    }
    return false;
  }
  IMPLEMENT_REFCOUNTING(TestObject);
};

class TestApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    Record("thread:" + extra_info->GetString(0).ToString() + ":" +
           (CefCurrentlyOn(TID_RENDERER) ? "renderer" : "other"));
  }
  void OnWebKitInitialized() override { Record("webkit"); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue>) override {
    Record("browser:" + std::to_string(browser->GetIdentifier()));
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser>) override {
    Record("destroyed");
    // As a page message the push server hands over while the browser goes: a task that runs
    // after the destruction, on the renderer thread, before the thread ends.
    if (post_when_destroyed) {
      CefPostTask(TID_RENDERER, [this] {
        Record(std::string("late task:") + (CefCurrentlyOn(TID_RENDERER) ? "renderer" : "other"));
      });
    }
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    Record("context:" + std::to_string(frame->GetIdentifier()) + ":" + frame->GetURL().ToString() +
           (CefV8Context::GetCurrentContext() == context ? ":current" : ""));
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<TestObject> handler = new TestObject();
    for (const char* name : {"add", "fire", "later", "throw", "frames", "sleep", "hold", "ran"})
      object->SetValue(name, CefV8Value::CreateFunction(name, handler.get()),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    context->GetGlobal()->SetValue("TestObject", object, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  void OnContextReleased(CefRefPtr<CefBrowser>,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    Record("released:" + std::to_string(frame->GetIdentifier()) +
           (CefV8Context::GetCurrentContext() ? ":current" : ""));
  }
  void OnUncaughtException(CefRefPtr<CefBrowser>,
                           CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context>,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace>) override {
    Record("error:" + exception->GetMessage().ToString() + ":" +
           std::to_string(exception->GetLineNumber()));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    Record("message:" + message->GetName().ToString());
    if (frame)
      frame->SendProcessMessage(
          PID_BROWSER, CefProcessMessage::Create(message->GetName().ToString() + "_reply"));
    return true;
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  bool post_when_destroyed = false;

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  IMPLEMENT_REFCOUNTING(TestApp);
};

// A renderer process running on a thread of its own; the test plays the browser's end of
// its link, on browser_fd().
class RendererThread {
 public:
  explicit RendererThread(CefRefPtr<TestApp> app) : app_(app) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
      std::abort();
    thread_ = std::thread([this] {
      cefshim::RendererProcess process(std::make_unique<cefshim::LinkClient>(fds_[1]), app_.get());
      exit_code_ = process.Run();
    });
  }
  ~RendererThread() {
    if (thread_.joinable())
      thread_.join();
  }
  int browser_fd() const { return fds_[0]; }
  // Waits for the renderer to end; answers its exit code.
  int Join() {
    thread_.join();
    return exit_code_;
  }

 private:
  CefRefPtr<TestApp> app_;
  int fds_[2] = {-1, -1};
  int exit_code_ = -1;
  std::thread thread_;
};

// Plays the browser process's end of the link.
class BrowserEnd {
 public:
  explicit BrowserEnd(int fd) : fd_(fd) {}
  ~BrowserEnd() { close(fd_); }

  void Write(LinkFrameKind kind, const std::string& payload) {
    std::string frame = cefshim::MakeLinkFrame(kind, 4, payload);
    ASSERT_EQ(static_cast<ssize_t>(frame.size()), write(fd_, frame.data(), frame.size()));
  }
  void Startup(const std::string& settings) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetString(0, settings);
    list->SetBool(1, true);
    std::string payload;
    cefshim::WireWriter(&payload).PutList(list);
    Write(LinkFrameKind::kStartup, payload);
  }
  void Lifecycle(LinkLifecycle event,
                 int64_t frame_id,
                 int32_t context_id,
                 const std::string& url = "") {
    std::string payload;
    cefshim::WireWriter writer(&payload);
    writer.PutU8(static_cast<uint8_t>(event));
    writer.PutI64(frame_id);
    writer.PutI32(context_id);
    if (event == LinkLifecycle::kContextCreated) {
      writer.PutString(url);
      writer.PutU8(1);
      writer.PutI64(0);
      writer.PutString("");
      writer.PutString(url.substr(0, url.find('/', url.find("//") + 2)));
    }
    if (event == LinkLifecycle::kBrowserCreated)
      writer.PutString("secret-token");
    Write(LinkFrameKind::kLifecycle, payload);
  }
  void Call(int32_t context_id, uint32_t call_id, const std::string& op, const std::string& json) {
    std::string payload;
    cefshim::WireWriter writer(&payload);
    writer.PutI32(context_id);
    writer.PutU32(call_id);
    writer.PutString(op);
    writer.PutString(json);
    Write(LinkFrameKind::kScriptCall, payload);
  }
  // Whether the renderer has written something not read yet.
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    return reader_.HasFrame() || poll(&p, 1, 0) > 0;
  }
  // The next frame, within ten seconds.
  bool Next(cefshim::LinkFrameReader::Frame* frame) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (reader_.Next(frame) == 1)
        return true;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0)
        return false;
      char buffer[65536];
      ssize_t n = read(fd_, buffer, sizeof(buffer));
      if (n <= 0)
        return false;
      reader_.Append(buffer, static_cast<size_t>(n));
    }
  }
  // The answer to a call: the JSON text.
  std::string Reply(uint32_t expected_call) {
    cefshim::LinkFrameReader::Frame frame;
    if (!Next(&frame) || frame.kind != LinkFrameKind::kScriptReply)
      return "<no reply>";
    cefshim::WireReader reader(frame.payload.data(), frame.payload.size());
    int32_t context_id;
    uint32_t call_id;
    std::string json;
    if (!reader.GetI32(&context_id) || !reader.GetU32(&call_id) || !reader.GetString(&json) ||
        call_id != expected_call)
      return "<bad reply>";
    return json;
  }

 private:
  int fd_;
  cefshim::LinkFrameReader reader_;
};

// A page's push connection, as the injected script opens it.
class PushClient {
 public:
  // Connects and sends the handshake; Status() answers the HTTP status.
  PushClient(int port, const std::string& path, const std::string& origin)
      : PushClient(port,
                   "GET " + path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\nOrigin: " +
                       origin + "\r\n\r\n") {}
  // Connects and sends |request| as it stands.
  PushClient(int port, const std::string& request) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      return;
    (void)!write(fd_, request.data(), request.size());
  }
  ~PushClient() {
    if (fd_ >= 0)
      close(fd_);
  }
  int Status() {
    while (in_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill())
        return 0;
    }
    size_t end = in_.find("\r\n\r\n");
    std::string head = in_.substr(0, end);
    in_.erase(0, end + 4);
    if (head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos &&
        head.compare(9, 3, "101") == 0)
      return -1;  // a wrong accept key
    return std::stoi(head.substr(9, 3));
  }
  // The next message: opcode and data; opcode 0 when none arrives in time.
  std::pair<int, std::string> Next() {
    for (;;) {
      if (in_.size() >= 2) {
        const auto* p = reinterpret_cast<const uint8_t*>(in_.data());
        uint64_t length = p[1] & 0x7f;
        size_t header = 2;
        if (length == 126 && in_.size() >= 4) {
          length = (p[2] << 8) | p[3];
          header = 4;
        } else if (length == 127 && in_.size() >= 10) {
          length = 0;
          for (int i = 0; i < 8; ++i)
            length = (length << 8) | p[2 + i];
          header = 10;
        }
        if ((p[1] & 0x7f) < 126 || header > 2) {
          if (in_.size() >= header + length) {
            int opcode = p[0] & 0x0f;
            std::string data = in_.substr(header, length);
            in_.erase(0, header + length);
            return {opcode, data};
          }
        }
      }
      if (!Fill())
        return {0, ""};
    }
  }
  void SendText(const std::string& text) {
    std::string frame;
    frame.push_back(static_cast<char>(0x81));
    frame.push_back(static_cast<char>(0x80 | text.size()));  // short texts only
    const char mask[4] = {1, 2, 3, 4};
    frame.append(mask, 4);
    for (size_t i = 0; i < text.size(); ++i)
      frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    (void)!write(fd_, frame.data(), frame.size());
  }

 private:
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, 2000) <= 0)
      return false;
    char buffer[65536];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n <= 0)
      return false;
    in_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string in_;
};

// Opens a lesson page on the browser's end: its browser, one context (frame 11, context 1)
// and the context's mount; answers the mount, and the push server's port in |port| (0 when
// the mount names none).
std::string MountLessonPage(BrowserEnd& browser, int* port) {
  browser.Startup("");
  browser.Lifecycle(LinkLifecycle::kBrowserCreated, 0, 0);
  browser.Lifecycle(LinkLifecycle::kContextCreated, 11, 1, "coursehttps://lesson.test/");
  browser.Call(1, 1, "mount", "");
  std::string text = browser.Reply(1);
  rapidjson::Document mount;
  mount.Parse(text.c_str());
  *port =
      mount.IsObject() && mount.HasMember("ws") && mount["ws"].IsInt() ? mount["ws"].GetInt() : 0;
  return text;
}

int64_t FunctionId(const std::string& mount, const char* name) {
  rapidjson::Document doc;
  doc.Parse(mount.c_str());
  const auto& object = doc["v"]["v"]["TestObject"]["v"];
  return object[name]["id"].GetInt64();
}

TEST(RendererProcessTest, RunsCallbacksInOrderAndCarriesCallsRepliesAndPushes) {
  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer(app);
  BrowserEnd browser(renderer.browser_fd());
  browser.Startup("{\"cloud\":1}");
  browser.Lifecycle(LinkLifecycle::kBrowserCreated, 0, 0);
  browser.Lifecycle(LinkLifecycle::kContextCreated, 11, 1, "coursehttps://lesson.test/");
  browser.Call(1, 1, "mount", "");
  std::string mount = browser.Reply(1);
  ASSERT_NE(std::string::npos, mount.find("\"TestObject\":{\"$\":\"no\"")) << mount;
  std::string add = std::to_string(FunctionId(mount, "add"));
  std::string fire = std::to_string(FunctionId(mount, "fire"));
  std::string later = std::to_string(FunctionId(mount, "later"));
  std::string thrower = std::to_string(FunctionId(mount, "throw"));
  rapidjson::Document mount_doc;
  mount_doc.Parse(mount.c_str());
  const int port = mount_doc["ws"].GetInt();
  ASSERT_GT(port, 0);

  // Push connections need the token, a live context and the context's origin.
  struct Refused {
    std::string path;
    std::string origin;
  };
  const Refused refused[] = {
      {"/c/1?t=wrong", "coursehttps://lesson.test"},
      {"/c/1", "coursehttps://lesson.test"},
      {"/c/5?t=secret-token", "coursehttps://lesson.test"},
      {"/c/1?t=secret-token", "https://evil.test"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path + " " + r.origin);
    EXPECT_EQ(403, PushClient(port, r.path, r.origin).Status());
  }
  PushClient push(port, "/c/1?t=secret-token", "coursehttps://lesson.test");
  ASSERT_EQ(101, push.Status());

  struct Case {
    std::string json;
    std::string reply;
  };
  const Case cases[] = {
      {"{\"f\":" + add + ",\"a\":[2,3]}", R"({"v":5,"q":[]})"},
      // A callback fired during the call travels in the answer, before the value is used.
      {"{\"f\":" + fire + R"(,"a":[{"$":"f","id":9}]})",
       R"({"v":"done","q":[{"s":1,"f":9,"a":["during"]}]})"},
      {"{\"f\":" + thrower + ",\"a\":[]}", R"({"e":"refused","q":[]})"},
      {R"({"f":999999,"a":[]})", R"({"e":"malformed call"})"},
  };
  uint32_t call_id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    browser.Call(1, call_id, "call", c.json);
    EXPECT_EQ(c.reply, browser.Reply(call_id));
    ++call_id;
  }

  // A callback fired later is pushed, numbered after the one in the answer.
  browser.Call(1, call_id, "call", "{\"f\":" + later + R"(,"a":[{"$":"f","id":10}]})");
  EXPECT_EQ(R"({"v":{"$":"u"},"q":[]})", browser.Reply(call_id++));
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":2,"f":10,"a":["after"]})"}), push.Next());

  // Frames: three planes of a 640x360 I420 picture as binary messages; one in flight per
  // stream, the newest replacing one that waits.
  std::string frames = std::to_string(FunctionId(mount, "frames"));
  for (int i = 0; i < 3; ++i) {
    browser.Call(
        1, call_id, "call",
        "{\"f\":" + frames + R"(,"a":["user1",{"$":"f","id":11},)" + std::to_string(i) + "]}");
    EXPECT_EQ(R"({"v":{"$":"u"},"q":[]})", browser.Reply(call_id++));
  }
  // Renderer tasks run in order: once this answer is back, all three frames were pushed.
  browser.Call(1, call_id, "call", "{\"f\":" + add + ",\"a\":[0,0]}");
  EXPECT_EQ(R"({"v":0,"q":[]})", browser.Reply(call_id++));
  auto text = push.Next();
  EXPECT_EQ(1, text.first);
  EXPECT_EQ(
      R"({"s":3,"f":11,"a":["user1",{"$":"B","i":0},{"$":"B","i":1},{"$":"B","i":2},0],"k":"1:11:user1"})",
      text.second);
  for (size_t size : {230400u, 57600u, 57600u}) {
    auto binary = push.Next();
    EXPECT_EQ(2, binary.first);
    EXPECT_EQ(size, binary.second.size());
  }
  push.SendText(R"({"ack":"1:11:user1"})");
  text = push.Next();
  EXPECT_NE(std::string::npos, text.second.find("2],\"k\"")) << text.second;  // the newest
  for (int i = 0; i < 3; ++i)
    push.Next();

  // Process messages reach the handler with the main frame, and answers come back.
  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  browser.Write(LinkFrameKind::kProcessMessage, cefshim::EncodeProcessMessage(ping));
  cefshim::LinkFrameReader::Frame frame;
  ASSERT_TRUE(browser.Next(&frame));
  ASSERT_EQ(LinkFrameKind::kProcessMessage, frame.kind);
  EXPECT_EQ("ping_reply", cefshim::DecodeProcessMessage(frame.payload.data(), frame.payload.size())
                              ->GetName()
                              .ToString());

  // A call for a context that is gone is refused with undefined.
  browser.Call(77, call_id, "call", "{\"f\":" + add + ",\"a\":[1,1]}");
  EXPECT_EQ(R"({"v":{"$":"u"},"gone":true})", browser.Reply(call_id++));

  browser.Call(1, 0, "error", R"({"m":"boom","u":"x.js","l":3,"c":1})");
  // A reload: the frame's old context goes before the new one comes.
  browser.Lifecycle(LinkLifecycle::kContextCreated, 11, 2, "coursehttps://lesson.test/2");
  browser.Lifecycle(LinkLifecycle::kBrowserDestroyed, 0, 0);
  EXPECT_EQ(0, renderer.Join());
  EXPECT_EQ((std::vector<std::string>{"thread:{\"cloud\":1}:renderer", "webkit", "browser:4",
                                      "context:11:coursehttps://lesson.test/:current",
                                      "message:ping", "error:boom:3", "released:11",
                                      "context:11:coursehttps://lesson.test/2:current",
                                      "released:11", "destroyed"}),
            app->events());
  EXPECT_FALSE(CefPostTask(TID_RENDERER, [] {}));
}

// A renderer with the lesson page of MountLessonPage mounted, and that page's push
// connection.
struct MountedPage {
  MountedPage() {
    if (port > 0)
      push = std::make_unique<PushClient>(port, "/c/1?t=secret-token", "coursehttps://lesson.test");
  }
  bool ready() { return push && push->Status() == 101; }
  // A call of TestObject's |name| with |arguments| (a JSON array) and the call's further
  // |members|, as the page sends it.
  std::string CallOf(const char* name,
                     const std::string& arguments,
                     const std::string& members = "") const {
    return "{\"f\":" + std::to_string(FunctionId(mount, name)) + ",\"a\":" + arguments + members +
           "}";
  }
  // Sends |json| as call |call_id| and answers its reply.
  std::string Answer(uint32_t call_id, const std::string& json) {
    browser.Call(1, call_id, "call", json);
    return browser.Reply(call_id);
  }
  // Ends the browser; answers the renderer's exit code.
  int End() {
    browser.Lifecycle(LinkLifecycle::kBrowserDestroyed, 0, 0);
    return renderer.Join();
  }

  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer{app};
  BrowserEnd browser{renderer.browser_fd()};
  int port = 0;
  const std::string mount = MountLessonPage(browser, &port);
  std::unique_ptr<PushClient> push;
};

// A call's callbacks travel in its answer, which the page runs before the call returns,
// whatever was pushed before; the answer names no push. A call nobody waits for (call id
// 0: a declared-slow method that came the fast way) has its callbacks pushed, and so has an
// answer the browser hands back late.
TEST(RendererProcessTest, ACallsCallbacksTravelInItsAnswerOrArePushedWhenNobodyWaits) {
  MountedPage page;
  ASSERT_TRUE(page.ready());
  const std::string fire = page.CallOf("fire", R"([{"$":"f","id":9}])");
  // A callback pushed from a posted task (renderer tasks run in order: it is pushed before
  // the next call is read), then a call with a callback of its own.
  EXPECT_EQ(R"({"v":{"$":"u"},"q":[]})",
            page.Answer(2, page.CallOf("later", R"([{"$":"f","id":10}])")));
  EXPECT_EQ(R"({"v":"done","q":[{"s":2,"f":9,"a":["during"]}]})", page.Answer(3, fire));
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":1,"f":10,"a":["after"]})"}), page.push->Next());
  // Nobody waits: no answer, the callback is pushed.
  page.browser.Call(1, 0, "call", fire);
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":3,"f":9,"a":["during"]})"}), page.push->Next());
  // An answer handed back late: its callbacks are pushed.
  page.browser.Call(1, 0, "late", R"({"v":"done","q":[{"s":2,"f":9,"a":["during"]}]})");
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":2,"f":9,"a":["during"]})"}), page.push->Next());
  EXPECT_EQ(R"({"v":5,"q":[]})", page.Answer(4, page.CallOf("add", "[2,3]")));
  EXPECT_FALSE(page.browser.Readable());
  EXPECT_EQ(0, page.End());
}

// The browser stops waiting for a call while it runs: pagehost confirms at once (an empty
// answer) and sends no other; the callbacks the call fired are pushed once it has run,
// before those of a later call that pushes after it. A word for a call already answered
// changes nothing.
TEST(RendererProcessTest, CallbacksOfACallTheBrowserStoppedWaitingForArePushedInOrder) {
  MountedPage page;
  ASSERT_TRUE(page.ready());
  // hold fires its callback, then keeps the renderer thread until the gate opens.
  g_hold.Reset();
  page.browser.Call(1, 2, "call", page.CallOf("hold", R"([{"$":"f","id":9}])"));
  g_hold.WaitEntered();
  page.browser.Call(1, 2, "unwait", "");
  EXPECT_EQ("", page.browser.Reply(2));
  // Queued behind the held call: its callback is pushed after the held call's.
  page.browser.Call(1, 3, "call", page.CallOf("later", R"([{"$":"f","id":10}])"));
  g_hold.Open();
  EXPECT_EQ(R"({"v":{"$":"u"},"q":[]})", page.browser.Reply(3));
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":1,"f":9,"a":["during"]})"}), page.push->Next());
  EXPECT_EQ((std::pair<int, std::string>{1, R"({"s":2,"f":10,"a":["after"]})"}), page.push->Next());
  // Already answered: the answer stands, nothing more comes.
  page.browser.Call(1, 3, "unwait", "");
  EXPECT_EQ(R"({"v":3,"q":[]})", page.Answer(4, page.CallOf("add", "[1,2]")));
  EXPECT_FALSE(page.browser.Readable());
  EXPECT_EQ(0, page.End());
}

// Each call tells what the page has run of its pushes ("r"), before the call runs: the
// highest mark counts, and -1 (the push connection is gone) makes every push count as run.
TEST(RendererProcessTest, APageCallTellsPagehostThePushesThePageHasRun) {
  MountedPage page;
  struct Case {
    const char* asked;    // the push asked about
    const char* members;  // the call's own
    const char* reply;
  } cases[] = {
      {"[2]", "", R"({"v":false,"q":[]})"},
      {"[2]", R"(,"r":2)", R"({"v":true,"q":[]})"},
      {"[3]", "", R"({"v":false,"q":[]})"},
      {"[1]", R"(,"r":1)", R"({"v":true,"q":[]})"},
      {"[3]", R"(,"r":1)", R"({"v":false,"q":[]})"},
      {"[900]", R"(,"r":-1)", R"({"v":true,"q":[]})"},
      {"[901]", "", R"({"v":true,"q":[]})"},
  };
  uint32_t call_id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + c.members);
    EXPECT_EQ(c.reply, page.Answer(call_id++, page.CallOf("ran", c.asked, c.members)));
  }
  EXPECT_EQ(0, page.End());
}

TEST(RendererProcessTest, ClosedSocketReleasesEverything) {
  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer(app);
  {
    BrowserEnd browser(renderer.browser_fd());
    browser.Startup("");
    browser.Lifecycle(LinkLifecycle::kContextCreated, 11, 1, "coursehttps://a.test/");
    browser.Lifecycle(LinkLifecycle::kContextCreated, 12, 2, "https://b.test/");
  }  // the browser end closes
  renderer.Join();
  auto events = app->events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"released:11", "released:12", "destroyed"}),
            std::vector<std::string>(events.end() - 3, events.end()));
}

// A task already queued for the renderer thread when the renderer ends still runs there,
// known as the renderer thread (its checks of the thread hold), not on a thread no longer
// named so.
TEST(RendererProcessTest, TasksLeftAtTheEndRunKnownAsTheRendererThread) {
  CefRefPtr<TestApp> app = new TestApp();
  app->post_when_destroyed = true;
  RendererThread renderer(app);
  {
    BrowserEnd browser(renderer.browser_fd());
    browser.Startup("");
  }  // the browser end closes
  EXPECT_EQ(0, renderer.Join());
  auto events = app->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"destroyed", "late task:renderer"}),
            std::vector<std::string>(events.end() - 2, events.end()));
}

TEST(RendererProcessTest, AReleaseBeaconReleasesItsContext) {
  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer(app);
  BrowserEnd browser(renderer.browser_fd());
  int port = 0;
  MountLessonPage(browser, &port);
  ASSERT_GT(port, 0);
  auto beacon = [port](const std::string& path, const std::string& body,
                       const std::string& origin) {
    return PushClient(port, "POST " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                                "Origin: " +
                                origin + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body)
        .Status();
  };
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    std::string origin;
    int status;
  } cases[] = {
      {"a wrong token", "/r/1", "wrong", "coursehttps://lesson.test", 403},
      {"another origin", "/r/1", "secret-token", "https://evil.test", 403},
      {"an unknown context", "/r/5", "secret-token", "coursehttps://lesson.test", 403},
      {"the page's own", "/r/1", "secret-token", "coursehttps://lesson.test", 204},
  };
  for (const Case& c : cases)
    EXPECT_EQ(beacon(c.path, c.body, c.origin), c.status) << c.what;
  // The context goes once, before the browser does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto released = [&app] {
    const std::vector<std::string> events = app->events();
    return std::count(events.begin(), events.end(), "released:11");
  };
  while (!released() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(beacon("/r/1", "secret-token", "coursehttps://lesson.test"), 403)
      << "a context already gone";
  browser.Lifecycle(LinkLifecycle::kBrowserDestroyed, 0, 0);
  renderer.Join();
  const std::vector<std::string> events = app->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "released:11");
  EXPECT_EQ(events.back(), "destroyed");
  EXPECT_EQ(released(), 1);
}

TEST(RendererProcessTest, FirstFrameMustBeTheStartupList) {
  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer(app);
  BrowserEnd browser(renderer.browser_fd());
  browser.Write(LinkFrameKind::kProcessMessage,
                cefshim::EncodeProcessMessage(CefProcessMessage::Create("early")));
  renderer.Join();
  EXPECT_TRUE(app->events().empty());
}

TEST(LinkClientTest, QueuedFramesOfOneStreamAreReplacedByNewerOnes) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  cefshim::LinkClient client(fds[1]);
  // The peer reads nothing yet, so the writer stalls on the first frame.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(client.Send(LinkFrameKind::kScriptPush, 1,
                            std::string(1, static_cast<char>('0' + i)) + std::string(230400, 'y'),
                            "1:7:user1"));
  ASSERT_TRUE(client.Send(LinkFrameKind::kScriptPush, 1, "other", "1:7:user2"));
  BrowserEnd browser(fds[0]);
  std::vector<std::string> received;
  cefshim::LinkFrameReader::Frame frame;
  while (received.size() < 6 && browser.Next(&frame)) {
    received.push_back(frame.payload.substr(0, 5));
    if (frame.payload == "other")
      break;
  }
  // At most the frame already being written plus the newest; the other stream is kept.
  ASSERT_GE(received.size(), 2u);
  ASSERT_LE(received.size(), 3u);
  EXPECT_EQ('4', received[received.size() - 2][0]);
  EXPECT_EQ("other", received.back());
  client.Close();
  EXPECT_EQ(6u, client.frames_sent() + client.frames_dropped());
  EXPECT_GE(client.frames_dropped(), 3u);
}

// A video stream from the browser process: the page asks for it on its push connection,
// the browser hears which streams are shown, frames reach only the contexts showing them,
// one in flight per stream with the newest waiting, and a released context stops it.
TEST(RendererProcessTest, VideoFramesReachTheContextsShowingTheirStream) {
  CefRefPtr<TestApp> app = new TestApp();
  RendererThread renderer(app);
  BrowserEnd browser(renderer.browser_fd());
  int port = 0;
  const std::string mount_text = MountLessonPage(browser, &port);
  ASSERT_GT(port, 0);
  PushClient push(port, "/c/1?t=secret-token", "coursehttps://lesson.test");
  ASSERT_EQ(101, push.Status());

  auto interest = [&browser](bool* shown, std::string* name) {
    cefshim::LinkFrameReader::Frame frame;
    std::string owner;
    return browser.Next(&frame) && frame.kind == LinkFrameKind::kVideoStreams &&
           cefshim::DecodeVideoStreamInterest(frame.payload, shown, &owner, name) &&
           owner == "vela";
  };
  auto send_frame = [&browser](const char* name, uint8_t luma) {
    std::string y(640 * 360, static_cast<char>(luma)), u(320 * 180, 'u'), v(320 * 180, 'v');
    cefshim::I420Picture picture;
    picture.y = reinterpret_cast<const uint8_t*>(y.data());
    picture.u = reinterpret_cast<const uint8_t*>(u.data());
    picture.v = reinterpret_cast<const uint8_t*>(v.data());
    picture.y_stride = 640;
    picture.u_stride = picture.v_stride = 320;
    picture.width = 640;
    picture.height = 360;
    browser.Write(LinkFrameKind::kVideoFrame,
                  cefshim::EncodeVideoFrame("vela", name, picture, 90, 1234));
  };

  // A malformed request is refused; a good one is announced to the browser once.
  push.SendText(R"({"video":{"o":"vela","n":7,"on":true}})");
  push.SendText(R"({"video":{"o":"vela","n":"user1","on":true}})");
  push.SendText(R"({"video":{"o":"vela","n":"user1","on":true}})");
  bool shown = false;
  std::string name;
  ASSERT_TRUE(interest(&shown, &name));
  EXPECT_TRUE(shown);
  EXPECT_EQ("user1", name);

  // A stream nobody shows is not pushed; the shown one arrives as text plus one binary.
  send_frame("user2", 1);
  send_frame("user1", 2);
  auto text = push.Next();
  EXPECT_EQ(1, text.first);
  EXPECT_EQ(R"({"vf":1,"o":"vela","n":"user1","w":640,"h":360,"r":90,"t":1234,"k":"v1"})",
            text.second);
  auto binary = push.Next();
  EXPECT_EQ(2, binary.first);
  ASSERT_EQ(345600u, binary.second.size());
  EXPECT_EQ(2, binary.second[0]);
  EXPECT_EQ('u', binary.second[230400]);
  EXPECT_EQ('v', binary.second[288000]);

  // Unacknowledged: frames 3 and 4 wait, 4 replacing 3.
  send_frame("user1", 3);
  send_frame("user1", 4);
  // Link frames are handled in order: once this answer is back, both frames were pushed.
  browser.Call(1, 2, "mount", "");
  browser.Reply(2);
  push.SendText(R"({"ack":"v1"})");
  push.Next();
  binary = push.Next();
  ASSERT_EQ(345600u, binary.second.size());
  EXPECT_EQ(4, binary.second[0]);

  // While a long native call (3 s) holds the renderer thread the link is still read: a frame
  // reaches the page before that call answers, and a call sent meanwhile answers after it.
  push.SendText(R"({"ack":"v1"})");
  const std::string sleep = std::to_string(FunctionId(mount_text, "sleep"));
  const std::string add = std::to_string(FunctionId(mount_text, "add"));
  browser.Call(1, 3, "call", "{\"f\":" + sleep + ",\"a\":[3000]}");
  send_frame("user1", 5);
  browser.Call(1, 4, "call", "{\"f\":" + add + ",\"a\":[1,2]}");
  push.Next();
  binary = push.Next();
  ASSERT_EQ(345600u, binary.second.size());
  EXPECT_EQ(5, binary.second[0]);
  EXPECT_FALSE(browser.Readable()) << "the long call answered before the frame came";
  EXPECT_EQ(R"({"v":3000,"q":[]})", browser.Reply(3));
  EXPECT_EQ(R"({"v":3,"q":[]})", browser.Reply(4));

  // The page stops showing it; the context's release would do the same.
  push.SendText(R"({"video":{"o":"vela","n":"user1","on":false}})");
  ASSERT_TRUE(interest(&shown, &name));
  EXPECT_FALSE(shown);
  push.SendText(R"({"video":{"o":"vela","n":"user2","on":true}})");
  ASSERT_TRUE(interest(&shown, &name));
  EXPECT_TRUE(shown);
  browser.Lifecycle(LinkLifecycle::kContextReleased, 11, 1);
  ASSERT_TRUE(interest(&shown, &name));
  EXPECT_FALSE(shown);
  EXPECT_EQ("user2", name);

  browser.Lifecycle(LinkLifecycle::kBrowserDestroyed, 0, 0);
  renderer.Join();
}

}  // namespace
