#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/page_script/page_script_host.h"
#include "common/link/wire_codec.h"
#include "include/cefshim/browser_options.h"

namespace {

using cefshim::LinkFrameKind;
using cefshim::LinkLifecycle;

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "cefshim_page_script_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

struct SentFrame {
  LinkFrameKind kind;
  std::string payload;
};

// A link socket that a waiting call reads itself; what it reads goes to |replies|.
class SocketSource : public cefshim::ReplySource {
 public:
  SocketSource(cefshim::ScriptReplies* replies, std::function<void(std::string)> on_late)
      : replies_(replies), on_late_(std::move(on_late)) {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_);
  }
  ~SocketSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  ReplyFds reply_fds() const override { return ReplyFds{-1, fds_[0]}; }
  void ReadReplies() override {
    std::lock_guard<std::mutex> lock(mutex_);
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fds_[0], buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
      reader_.Append(buffer, static_cast<size_t>(n));
    cefshim::LinkFrameReader::Frame frame;
    while (reader_.Next(&frame) == 1) {
      std::string late = replies_->Deliver(frame.payload);
      if (!late.empty())
        on_late_(late);
    }
  }
  // The pagehost's end: writes a reply frame.
  void Write(const std::string& reply) {
    const std::string frame = cefshim::MakeLinkFrame(LinkFrameKind::kScriptReply, 3, reply);
    (void)!write(fds_[1], frame.data(), frame.size());
  }

 private:
  cefshim::ScriptReplies* replies_;
  std::function<void(std::string)> on_late_;
  int fds_[2] = {-1, -1};
  std::mutex mutex_;
  cefshim::LinkFrameReader reader_;
};

// Plays the browser's pagehost: answers script calls at once (or, with |hold_replies_|, once
// ReleaseReplies() is called), either handed to the waiting call by another thread (as the
// link's IO thread does) or (parameter true) written to a socket that the waiting call reads
// itself.
class ScriptHostTest : public ::testing::TestWithParam<bool> {
 protected:
  ScriptHostTest()
      : host_(3, 100, [this](LinkFrameKind kind, const std::string& payload) {
          return Send(kind, payload);
        }) {
    App();
    if (GetParam()) {
      source_ = std::make_shared<SocketSource>(host_.replies().get(), [this](std::string late) {
        std::lock_guard<std::mutex> lock(late_mutex_);
        late_.push_back(std::move(late));
      });
      host_.replies()->SetSource(source_);
    }
  }
  ~ScriptHostTest() override {
    ReleaseReplies();
    for (std::thread& t : threads_)
      t.join();
    cefshim::SetPageCallTimeLimit(0);
  }

  bool Send(LinkFrameKind kind, const std::string& payload) {
    if (!connected_)
      return false;
    sent_.push_back(SentFrame{kind, payload});
    if (kind == LinkFrameKind::kScriptCall) {
      cefshim::WireReader reader(payload.data(), payload.size());
      int32_t context_id;
      uint32_t call_id;
      std::string op, json;
      reader.GetI32(&context_id);
      reader.GetU32(&call_id);
      reader.GetString(&op);
      reader.GetString(&json);
      calls_.push_back(op + ":" + json);
      if (die_on_call_) {
        // The link's reading thread sees the socket close.
        threads_.emplace_back([this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          connected_ = false;
          host_.replies()->Abandon();
        });
        return true;
      }
      std::string answer = op == "mount" ? mount_answer_ : R"({"v":7,"q":[{"s":1,"f":3,"a":[]}]})";
      std::string reply;
      cefshim::WireWriter writer(&reply);
      writer.PutI32(context_id);
      writer.PutU32(call_id);
      writer.PutString(answer);
      const bool hold = hold_replies_;
      std::shared_future<void> released = released_;
      threads_.emplace_back([this, reply, hold, released] {
        if (hold)
          released.wait_for(std::chrono::seconds(30));
        if (source_) {
          source_->Write(reply);
          return;
        }
        std::string late = host_.replies()->Deliver(reply);
        std::lock_guard<std::mutex> lock(late_mutex_);
        if (!late.empty())
          late_.push_back(late);
      });
    }
    return true;
  }

  // A page's prompt() of a call.
  bool Prompt(const std::string& origin,
              const std::string& head,
              const std::string& body,
              QString* result) {
    return host_.HandlePrompt(QUrl(QString::fromStdString(origin)),
                              QString::fromStdString(host_.marker() + head),
                              QString::fromStdString(body), result);
  }
  std::string Head(const std::string& op,
                   int context,
                   bool top = true,
                   const std::string& handoff = "",
                   int function = 0) {
    return "{\"t\":\"" + host_.token() + "\",\"op\":\"" + op +
           "\",\"c\":" + std::to_string(context) + ",\"f\":" + std::to_string(function) +
           ",\"u\":\"http://127.0.0.1:8080/page.html\",\"top\":" + (top ? "true" : "false") +
           ",\"h\":\"" + handoff + "\",\"n\":\"\"}";
  }
  // The frame id of the last kContextCreated sent.
  int64_t LastCreatedFrame() {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->kind != LinkFrameKind::kLifecycle ||
          it->payload[0] != static_cast<char>(LinkLifecycle::kContextCreated))
        continue;
      cefshim::WireReader reader(it->payload.data(), it->payload.size());
      uint8_t event;
      int64_t frame = 0;
      reader.GetU8(&event);
      reader.GetI64(&frame);
      return frame;
    }
    return 0;
  }
  // Lets the held replies go.
  void ReleaseReplies() {
    if (!replies_released_) {
      replies_released_ = true;
      release_.set_value();
    }
  }
  // Waits for the replies on their way; what is left on the socket is read, as the link's
  // IO thread does.
  void JoinReplies() {
    ReleaseReplies();
    for (std::thread& t : threads_)
      t.join();
    threads_.clear();
    if (source_)
      source_->ReadReplies();
  }

  std::atomic<bool> connected_{true};
  bool die_on_call_ = false;
  bool hold_replies_ = false;
  bool replies_released_ = false;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::string mount_answer_ = R"({"v":{"$":"o","v":{}},"ws":9})";
  std::vector<std::thread> threads_;
  std::mutex late_mutex_;
  std::vector<std::string> late_;
  std::vector<SentFrame> sent_;
  std::vector<std::string> calls_;
  std::shared_ptr<SocketSource> source_;
  cefshim::PageScriptHost host_;
};

INSTANTIATE_TEST_SUITE_P(HandedOrRead, ScriptHostTest, ::testing::Bool());

TEST_P(ScriptHostTest, OtherPromptsKeepQtsBehaviour) {
  QString result;
  EXPECT_FALSE(host_.HandlePrompt(QUrl("http://127.0.0.1:8080"), "Your name?", "", &result));
}

TEST_P(ScriptHostTest, OpensContextsAndForwardsCallsWithTokenAndOrigin) {
  host_.OnLinkStarted();
  ASSERT_EQ(1u, sent_.size());
  {
    cefshim::WireReader reader(sent_[0].payload.data(), sent_[0].payload.size());
    uint8_t event;
    int64_t frame;
    int32_t context;
    std::string token;
    ASSERT_TRUE(reader.GetU8(&event) && reader.GetI64(&frame) && reader.GetI32(&context) &&
                reader.GetString(&token));
    EXPECT_EQ(static_cast<uint8_t>(LinkLifecycle::kBrowserCreated), event);
    EXPECT_EQ(host_.token(), token);
    EXPECT_EQ(64u, token.size());
  }

  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  EXPECT_EQ(R"({"c":1,"r":{"v":{"$":"o","v":{}},"ws":9}})", result.toStdString());
  ASSERT_EQ(LinkFrameKind::kLifecycle, sent_[1].kind);
  {
    cefshim::WireReader reader(sent_[1].payload.data(), sent_[1].payload.size());
    uint8_t event, is_main;
    int64_t frame, parent;
    int32_t context;
    std::string url, name, origin;
    ASSERT_TRUE(reader.GetU8(&event) && reader.GetI64(&frame) && reader.GetI32(&context) &&
                reader.GetString(&url) && reader.GetU8(&is_main) && reader.GetI64(&parent) &&
                reader.GetString(&name) && reader.GetString(&origin));
    EXPECT_EQ(static_cast<uint8_t>(LinkLifecycle::kContextCreated), event);
    EXPECT_EQ(100, frame);
    EXPECT_EQ(1, context);
    EXPECT_EQ("http://127.0.0.1:8080/page.html", url);
    EXPECT_EQ(1, is_main);
    EXPECT_EQ("http://127.0.0.1:8080", origin);
  }

  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1), R"({"f":5,"a":[1]})", &result));
  EXPECT_EQ(R"({"v":7,"q":[{"s":1,"f":3,"a":[]}]})", result.toStdString());
  EXPECT_EQ((std::vector<std::string>{"mount:", R"(call:{"f":5,"a":[1]})"}), calls_);

  // A cross-origin sub-frame gets its own context and frame.
  ASSERT_TRUE(Prompt("https://other.test", Head("open", 0, false), "", &result));
  EXPECT_EQ(0u, result.toStdString().find(R"({"c":2,)"));
  EXPECT_EQ(2u, host_.context_count());
}

TEST_P(ScriptHostTest, RefusesCallsWithoutTokenFromOtherOriginsOrForGoneContexts) {
  host_.OnLinkStarted();
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  struct Case {
    std::string origin;
    std::string head;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", R"({"t":"guess","op":"call","c":1})"},
      {"http://127.0.0.1:8080", R"({"op":"call","c":1})"},
      {"http://evil.test", Head("call", 1)},
      {"http://127.0.0.1:8080", Head("call", 2)},
      {"http://127.0.0.1:8080", Head("exec", 1)},
  };
  const size_t before = calls_.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.head);
    result = "x";
    EXPECT_TRUE(Prompt(c.origin, c.head, R"({"f":5,"a":[]})", &result));
    EXPECT_TRUE(result.isEmpty());
  }
  EXPECT_EQ(before, calls_.size());
  EXPECT_EQ(5u, host_.refused());

  // A reload releases the contexts; the old one's calls are refused from then on.
  const size_t frames_before = sent_.size();
  host_.ReleaseAll();
  ASSERT_EQ(frames_before + 1, sent_.size());
  EXPECT_EQ(static_cast<char>(LinkLifecycle::kContextReleased), sent_.back().payload[0]);
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1), "{}", &result));
  EXPECT_TRUE(result.isEmpty());
  EXPECT_EQ(before, calls_.size());
}

// The injected script's compact call header and other spellings of a header are read
// alike: the same calls go through, the same ones are refused.
TEST_P(ScriptHostTest, CallHeadersAreReadAlikeWhateverTheirSpelling) {
  host_.OnLinkStarted();
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  const std::string t = host_.token();
  // The token with its first character written as a JSON escape.
  char escaped[8];
  snprintf(escaped, sizeof(escaped), "\\u%04x", t[0]);
  const std::string t_escaped = escaped + t.substr(1);
  struct Case {
    std::string head;
    bool forwarded;
  };
  const Case cases[] = {
      {R"({"t":")" + t + R"(","op":"call","c":1,"f":5})", true},
      {R"({"t":")" + t + R"(","op":"call","c":1,"f":0})", true},
      {R"({"t":")" + t + R"(","op":"call","c":1,"f":123456789012345})", true},
      {R"({ "t":")" + t + R"(", "op":"call", "c":1, "f":5 })", true},
      {R"({"op":"call","t":")" + t + R"(","f":5,"c":1})", true},
      {R"({"t":")" + t + R"(","op":"call","c":1.0,"f":5})", true},
      {R"({"t":")" + t + R"(","op":"call","c":1,"f":5,"x":1})", true},
      {R"({"t":")" + t_escaped + R"(","op":"call","c":1,"f":5})", true},
      {R"({"t":")" + t + R"(","op":"call","c":01,"f":5})", false},
      {R"({"t":")" + t + R"(","op":"call","c":2,"f":5})", false},
      {R"({"t":")" + t + R"(","op":"call","c":1000000001,"f":5})", false},
      {R"({"t":")" + t + R"(","op":"call","c":-1,"f":5})", false},
      {R"({"t":")" + t + R"(","op":"call","c":1,"f":5}x)", false},
      {R"({"t":")" + t + R"(x","op":"call","c":1,"f":5})", false},
      {R"({"t":")" + t + R"(","op":"calls","c":1,"f":5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const size_t calls = calls_.size();
    const uint64_t refused = host_.refused();
    result = "x";
    EXPECT_TRUE(Prompt("http://127.0.0.1:8080", c.head, R"({"f":5,"a":[]})", &result));
    EXPECT_EQ(c.forwarded, calls_.size() == calls + 1);
    EXPECT_EQ(c.forwarded, !result.isEmpty());
    EXPECT_EQ(c.forwarded ? refused : refused + 1, host_.refused());
  }
}

TEST_P(ScriptHostTest, CallsAnswerUndefinedAtOnceWhenThePagehostIsGone) {
  host_.OnLinkStarted();
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  // Dies while a call waits: the call returns undefined.
  die_on_call_ = true;
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1), R"({"f":5,"a":[]})", &result));
  EXPECT_TRUE(result.isEmpty());
  // Gone before the call: nothing is waited for.
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  EXPECT_TRUE(result.isEmpty());
}

TEST_P(ScriptHostTest, ScriptRunsEarlyInEveryFrameWithTheToken) {
  QWebEngineScript script = host_.MakeScript();
  EXPECT_EQ(QWebEngineScript::DocumentCreation, script.injectionPoint());
  EXPECT_EQ(static_cast<quint32>(QWebEngineScript::MainWorld), script.worldId());
  EXPECT_TRUE(script.runsOnSubFrames());
  EXPECT_TRUE(script.sourceCode().contains(QString::fromStdString(host_.token())));
  EXPECT_FALSE(script.sourceCode().contains("%TOKEN%"));
  EXPECT_FALSE(script.sourceCode().contains("%MARK%"));
}

TEST_P(ScriptHostTest, ASlowAnswerGivesUndefinedAndItsCallbacksGoBackToBePushed) {
  host_.OnLinkStarted();
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  cefshim::SetPageCallTimeLimit(30);
  // The answer comes only after the call has returned.
  hold_replies_ = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1), R"({"f":5,"a":[]})", &result));
  EXPECT_TRUE(result.isEmpty());
  // Its 30 ms limit, not the held answer (released after 30 s at the latest), ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(1u, host_.late_calls());
  JoinReplies();
  // The late answer goes back to pagehost as a "late" call of the same context.
  ASSERT_EQ(1u, late_.size());
  cefshim::WireReader reader(late_[0].data(), late_[0].size());
  int32_t context = 0;
  uint32_t call_id = 7;
  std::string op, json;
  ASSERT_TRUE(reader.GetI32(&context) && reader.GetU32(&call_id) && reader.GetString(&op) &&
              reader.GetString(&json));
  EXPECT_EQ(1, context);
  EXPECT_EQ(0u, call_id);
  EXPECT_EQ("late", op);
  EXPECT_EQ(R"({"v":7,"q":[{"s":1,"f":3,"a":[]}]})", json);
}

TEST_P(ScriptHostTest, DeclaredSlowMethodsNeverHoldTheGuiThread) {
  host_.OnLinkStarted();
  // PCBridge.unzip (function 11) is declared slow; PCBridge.add (12) is not.
  mount_answer_ =
      R"({"v":{"$":"o","v":{"PCBridge":{"$":"no","id":10,"v":{"unzip":{"$":"nf","id":11,)"
      R"("name":"unzip"},"add":{"$":"nf","id":12,"name":"add"}},"s":["unzip"]}}},"ws":9})";
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  hold_replies_ = true;
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1, true, "", 11), R"({"f":11,"a":[]})",
                     &result));
  EXPECT_TRUE(result.isEmpty());
  EXPECT_EQ(1u, host_.late_calls());
  hold_replies_ = false;
  ReleaseReplies();
  EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("call", 1, true, "", 12), R"({"f":12,"a":[]})",
                     &result));
  EXPECT_FALSE(result.isEmpty());
  EXPECT_EQ(1u, host_.late_calls());
}

TEST_P(ScriptHostTest, ASubFrameKeepsItsIdOnlyThroughItsOneTimeHandoff) {
  host_.OnLinkStarted();
  // Opens a sub-frame document that presents |handoff|; answers the frame id it got, and
  // the secret it is to hand on in |next|.
  auto open = [this](const std::string& handoff, std::string* next) -> int64_t {
    QString result;
    EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0, false, handoff), "", &result));
    *next = QJsonDocument::fromJson(result.toUtf8()).object().value("h").toString().toStdString();
    EXPECT_EQ(32u, next->size()) << result.toStdString();
    return LastCreatedFrame();
  };
  std::string a, b, a2, b2, unused;
  EXPECT_EQ(101, open("", &a));  // two new frames
  EXPECT_EQ(102, open("", &b));
  EXPECT_EQ(101, open(a, &a2));  // the first frame's next document
  EXPECT_NE(a, a2);
  EXPECT_EQ(103, open(a, &unused));  // a secret counts once: another presenter is a new frame
  EXPECT_EQ(104, open("0123456789abcdef0123456789abcdef", &unused));
  EXPECT_EQ(102, open(b, &b2));
  // A new main document has new sub-frames: the old secrets count for nothing, ids rise on.
  host_.ReleaseAll();
  EXPECT_EQ(105, open(a2, &unused));
  EXPECT_EQ(106, open(b2, &unused));
  // The main frame keeps its own id and gets no secret.
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0, true), "", &result));
  EXPECT_EQ(100, LastCreatedFrame());
  EXPECT_EQ("", QJsonDocument::fromJson(result.toUtf8()).object().value("h").toString());
}

// The contexts a browser keeps come back to what its live documents hold, however many
// documents came and went: a main document that came without a load start (QtWebEngine
// reports none while the previous load runs) takes the old document's contexts with it, and
// a sub-frame's next document takes its frame's previous one.
TEST_P(ScriptHostTest, ContextsOfDocumentsThatWentAreForgotten) {
  host_.OnLinkStarted();
  auto open = [this](bool top, const std::string& handoff) {
    QString result;
    EXPECT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0, top, handoff), "", &result));
    return QJsonDocument::fromJson(result.toUtf8()).object().value("h").toString().toStdString();
  };
  auto released = [this] {
    return std::count_if(sent_.begin(), sent_.end(), [](const SentFrame& f) {
      return f.kind == LinkFrameKind::kLifecycle &&
             f.payload[0] == static_cast<char>(LinkLifecycle::kContextReleased);
    });
  };
  // A main document with two sub-frames, each of which shows a few documents in turn.
  auto page = [&] {
    open(true, "");
    std::string a = open(false, "");
    std::string b = open(false, "");
    for (int i = 0; i < 3; ++i) {
      a = open(false, a);
      b = open(false, b);
    }
  };
  for (int i = 0; i < 3; ++i)
    page();
  const size_t warmed_up = host_.context_count();
  EXPECT_EQ(3u, warmed_up);
  const auto released_before = released();
  constexpr int kPages = 50;
  for (int i = 0; i < kPages; ++i)
    page();
  EXPECT_EQ(warmed_up, host_.context_count());
  // Pagehost hears of each main document's going, with its sub-frames' last documents.
  EXPECT_EQ(released_before + 3 * kPages, released());
}

// What the browser's load end compares with the page: how many main documents opened, and
// the main document's context (0 for one without native objects).
TEST_P(ScriptHostTest, MainDocumentsAreCountedWithTheirContext) {
  host_.OnLinkStarted();
  EXPECT_EQ(0u, host_.main_documents_opened());
  EXPECT_EQ(0, host_.main_context());
  QString result;
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0, false), "", &result));
  EXPECT_EQ(1u, host_.main_documents_opened());
  EXPECT_EQ(1, host_.main_context());
  host_.set_mount_policy([](const QUrl&, const QUrl&) { return false; });
  ASSERT_TRUE(Prompt("http://127.0.0.1:8080", Head("open", 0), "", &result));
  EXPECT_EQ(2u, host_.main_documents_opened());
  EXPECT_EQ(0, host_.main_context());
  EXPECT_EQ(0u, host_.context_count());
}

}  // namespace
