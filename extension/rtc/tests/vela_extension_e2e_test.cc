// A whole live class over the channel: the browser's connection starts the real extension
// program, drives its "vela" extension with method calls and receives its replies, events
// and video frames, while vela-peer joins the same loopback room as a second process.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/browser/ipc/data_dispatch_browser.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/json_read.h"
#include "include/cef_process_message.h"
#include "platform/cefshim/testing/fake_browser.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/bin_path.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kBrowserId = 1;

struct Message {
  std::string name;
  // Events: extension id, event name, data. Replies: callback id, error code, text.
  std::string first;
  std::string second;
  std::string data;
  int callback_id = 0;
  int error_code = 0;
};

// The main frame of the browser the replies and events reach: it records every process
// message sent to the renderer, from whichever thread sends it.
class RecordingFrame : public cefshim::fakes::FakeFrame {
 public:
  explicit RecordingFrame(cefshim::fakes::FakeBrowser* browser) : FakeFrame(browser, 1, true) {}
  void SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage> message) override {
    Message seen;
    seen.name = message->GetName().ToString();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (seen.name == constants::kMsgExtensionEventData) {
      seen.first = args->GetString(0).ToString();
      seen.second = args->GetString(1).ToString();
      seen.data = args->GetString(2).ToString();
    } else {
      seen.callback_id = args->GetInt(0);
      seen.error_code = args->GetInt(1);
      seen.data = args->GetString(2).ToString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(seen);
  }
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
};

class RecordingBrowser : public cefshim::fakes::FakeBrowser {
 public:
  RecordingBrowser() : FakeBrowser(kBrowserId, nullptr, false), frame_(new RecordingFrame(this)) {}
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_; }
  CefRefPtr<RecordingFrame> frame() const { return frame_; }

 private:
  CefRefPtr<RecordingFrame> frame_;
};

// Kind-1 frames by the name they carry, with the pattern's sequence numbers.
class FrameLog {
 public:
  void Add(const ipc::VideoFrameArgs& frame) {
    uint32_t sequence = 0;
    if (frame.y && frame.width >= 4)
      std::memcpy(&sequence, frame.y, 4);
    std::lock_guard<std::mutex> lock(mutex_);
    sequences_[frame.name].push_back(sequence);
  }
  std::vector<uint32_t> Of(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequences_[name];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<uint32_t>> sequences_;
};

std::string Member(const std::string& json, const char* key) {
  Json::Value value;
  if (!util::ParseJson(json, &value) || !value.isObject() || !value.isMember(key))
    return "(absent)";
  return util::JsonToCompactText(value[key]);
}

class VelaExtensionE2eTest : public testing::Test {
 protected:
  VelaExtensionE2eTest() : browser_(new RecordingBrowser()) {
    std::string bin = testsupport::BinPath("extension");
    env_.Set("PLAT_PROGRAM_DIR", bin.substr(0, bin.rfind('/')));
    env_.Set("CHROME_CRASHPAD_PIPE_NAME", crash_.path());
    ipc::DataDispatchBrowser::GetInstance()->AddBrowser(browser_);
    ipc::DataDispatchBrowser::GetInstance()->SetFrameSink(
        [this](const ipc::VideoFrameArgs& frame) { frames_.Add(frame); });
  }
  ~VelaExtensionE2eTest() override {
    // No heartbeat, so the end of the program is not taken for a loss to restart from.
    Handler()->StopHeart();
    Handler()->KillExtensionProcess();
    ipc::DataDispatchBrowser::GetInstance()->SetFrameSink(nullptr);
    ipc::DataDispatchBrowser::GetInstance()->RemoveBrowser(browser_);
  }
  static ipc::ClientHandlerBrowser* Handler() { return ipc::ClientHandlerBrowser::GetInstance(); }

  // Sends one call to "vela" under a new callback id and returns the id.
  int Send(const std::string& method, const std::string& args) {
    ipc::CallbackInfo info;
    info.callback_id = ++last_callback_id_;
    info.message_name = constants::kMsgExtensionCallMethod;
    info.browser_id = kBrowserId;
    Handler()->CallMethod("vela", method, args, info);
    return info.callback_id;
  }
  // The reply to |callback_id|, waiting for it up to |timeout_ms|; false when none came.
  bool Reply(int callback_id, Message* out, int timeout_ms = 10000) {
    return testsupport::PollUntil(
        [&] {
          // Replies reach the browsers on the IO thread, run here by hand.
          threads_.RunUntilIdle();
          for (const Message& m : browser_->frame()->Messages()) {
            if (m.name == constants::kMsgExtensionCallMethod && m.callback_id == callback_id) {
              *out = m;
              return true;
            }
          }
          return false;
        },
        timeout_ms);
  }
  // Whether an event |name| of "vela" whose data satisfies |match| has arrived.
  bool WaitEvent(const std::string& name,
                 const std::function<bool(const std::string&)>& match,
                 int timeout_ms) {
    return testsupport::PollUntil(
        [&] {
          for (const Message& m : browser_->frame()->Messages()) {
            if (m.name == constants::kMsgExtensionEventData && m.first == "vela" &&
                m.second == name && match(m.data))
              return true;
          }
          return false;
        },
        timeout_ms);
  }

  cefshim::fakes::FakeThreads threads_;
  velatest::EngineEnv engine_env_;
  testsupport::TempDir crash_;
  testsupport::ScopedEnv env_;
  CefRefPtr<RecordingBrowser> browser_;
  FrameLog frames_;
  int last_callback_id_ = 0;
};

bool Rising(const std::vector<uint32_t>& sequences) {
  if (sequences.size() < 3)
    return false;
  for (size_t i = 1; i < sequences.size(); ++i) {
    if (sequences[i] <= sequences[i - 1])
      return false;
  }
  return true;
}

TEST_F(VelaExtensionE2eTest, RunsAClassWithASecondParticipant) {
  VELA_SKIP_WITHOUT_SHM(1);
  ASSERT_TRUE(Handler()->Init());
  Handler()->SetExtensionEnabled(true);
  ASSERT_TRUE(testsupport::PollUntil([] { return Handler()->channel()->acked(); }, 10000));

  const int calls[] = {
      Send("initialize", R"({"appId": "lesson"})"),
      Send("configureEngine", R"({"token": "", "channel": "c", "uid": "student", "render_id": 7})"),
      Send("enableVideo", "{}"),
      Send("joinChannel", "{}"),
  };
  for (int id : calls) {
    Message reply;
    ASSERT_TRUE(Reply(id, &reply)) << id;
    EXPECT_EQ(reply.error_code, 0);
    EXPECT_EQ(Member(reply.data, "ret"), "0") << reply.data;
  }
  ASSERT_TRUE(WaitEvent(
      "OnJoinChannelSuccess",
      [](const std::string& data) { return Member(data, "uid") == "\"student\""; }, 10000));

  velatest::Peer peer(
      {"--env", "2", "--channel", "c", "--uid", "teacher", "--script", "join;wait 600"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(WaitEvent(
      "OnUserJoined", [](const std::string& data) { return Member(data, "uid") == "\"teacher\""; },
      15000));
  ASSERT_TRUE(testsupport::PollUntil(
      [&] { return frames_.Of("teacher").size() >= 5 && !frames_.Of("student").empty(); }, 15000));
  EXPECT_TRUE(Rising(frames_.Of("teacher")));
  EXPECT_TRUE(frames_.Of("").empty());

  // The peer's process is gone: it dropped out (reason 1), it did not leave.
  peer.Kill();
  EXPECT_TRUE(WaitEvent(
      "OnUserOffline",
      [](const std::string& data) {
        return Member(data, "uid") == "\"teacher\"" && Member(data, "reason") == "1";
      },
      15000));

  Message stopped;
  ASSERT_TRUE(Reply(Send("stopRtc", R"({"render_id": 7})"), &stopped));
  EXPECT_EQ(Member(stopped.data, "ret"), "0");
}

}  // namespace
