// The channel as the browser host's client end promises it to pagehost, byte by byte: a
// bare-queue peer plays the extension while a placeholder program stands in the program
// folder. Requests wait for the "ack"; a heartbeat is "heart" with its NUL; a request is the
// styled "CallMethod" object; the extension's frames are checked before they go on.
#include "pagehost/ipc/client_handler_render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "pagehost/ipc/extension_sinks.h"
#include "testing/renderer_fakes.h"
#include "tests/support/piped_child.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The extension's frame without its leading length, as RawChannelPeer writes it.
std::string Rest(const ipc::PacketBlock& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4);
}

class ClientHandlerRenderContractTest : public testing::Test {
 protected:
  ClientHandlerRenderContractTest() {
    // A program that only stays alive: the peer below answers for it.
    std::string path = program_.WriteFile(
        "extension", "#!/bin/sh\nwhile :; do sleep 1 </dev/null >/dev/null 2>&1; done\n");
    chmod(path.c_str(), 0755);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
  }
  bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      renderer_.RunUntilIdle();
      if (done())
        return true;
      if (Clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The next client frame that is not a heartbeat, parsed.
  Json::Value NextRequest() {
    for (int i = 0; i < 5; ++i) {
      auto frame = peer_->ReadClientFrame(4000);
      if (!frame)
        break;
      if (*frame == std::string("heart", 6))
        continue;
      Json::Value root;
      EXPECT_TRUE(Json::Reader().parse(*frame, root)) << *frame;
      EXPECT_EQ(frame->back(), '\n');  // styled text with its closing newline
      return root;
    }
    ADD_FAILURE() << "no request";
    return Json::Value();
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  cefshim::fakes::ScopedRendererThread renderer_;
  std::unique_ptr<testsupport::RawChannelPeer> peer_;
};

TEST_F(ClientHandlerRenderContractTest, RequestsHeartbeatsAndReturnFrames) {
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  ASSERT_TRUE(handler->Init());
  handler->SetExtensionEnabled(true);
  // Started without the browser's identifiers: both switches stay, empty.
  std::vector<std::string> args;
  ASSERT_TRUE(WaitFor(
      [&] {
        args = testsupport::ProcessArguments(handler->extension_pid());
        return args.size() >= 5;
      },
      4000));
  EXPECT_EQ(std::vector<std::string>(args.end() - 5, args.end()),
            (std::vector<std::string>{"--type=extension", "--ipcname=" + handler->channel_name(),
                                      "--ipcuuid=", "--mainprocessid=",
                                      "--parentprocessid=" + std::to_string(getpid())}));

  peer_ = testsupport::RawChannelPeer::Open(handler->channel_name());
  ASSERT_TRUE(peer_);
  ipc::CallbackInfo info;
  info.callback_id = 5;
  info.message_name = "msg_extension_call_method";
  info.browser_id = 2;
  handler->CallMethod("vela", "join", R"({"a":1})", info);
  // Nothing goes out before the extension acknowledges.
  EXPECT_FALSE(peer_->ReadClientFrame(300));
  peer_->WriteServerFrame(std::string("ack", 4));
  ASSERT_TRUE(WaitFor([&] { return handler->channel()->acked(); }, 4000));

  Json::Value request = NextRequest();
  EXPECT_EQ(request["function"].asString(), "CallMethod");
  EXPECT_EQ(request["param"]["extension_id"].asString(), "vela");
  EXPECT_EQ(request["param"]["method"].asString(), "join");
  EXPECT_EQ(request["param"]["method_len"].asInt(), 4);
  EXPECT_EQ(request["param"]["args"]["a"].asInt(), 1);
  EXPECT_EQ(request["param"]["args_len"].asInt(), 7);
  EXPECT_EQ(request["callback_info"]["callback_id"].asInt(), 5);
  EXPECT_EQ(request["callback_info"]["message_name"].asString(), "msg_extension_call_method");
  EXPECT_EQ(request["callback_info"]["browser_id"].asInt(), 2);
  handler->CallMethod("AI", "tag", "abc", info);
  request = NextRequest();
  EXPECT_TRUE(request["param"]["args"].isString());
  EXPECT_EQ(request["param"]["args"].asString(), "abc");

  // A heartbeat: "heart" and its NUL, at once after the acknowledgement.
  bool heart = false;
  for (int i = 0; i < 3 && !heart; ++i) {
    auto frame = peer_->ReadClientFrame(3000);
    heart = frame && *frame == std::string("heart", 6);
  }
  EXPECT_TRUE(heart);

  // Return frames: an event reaches its sink; lengths past the payload, an unknown kind
  // and a V plane read past its bytes are dropped.
  std::vector<std::string> events;
  int frames = 0;
  ipc::ExtensionSinks::GetInstance()->SetEventSink(
      "AI", [&events](const std::string& name, const std::string& data) {
        events.push_back(name + ":" + data);
      });
  ipc::ExtensionSinks::GetInstance()->SetFrameSink(
      [&frames](const ipc::VideoFrameArgs&) { ++frames; });
  std::string lying_event = Rest(ipc::EncodeEventFrame("AI", "onHand", 6, "{}", 2));
  lying_event[8] = 100;  // the name's length
  ipc::VideoFrameHeader header;
  header.width = 16;
  header.height = 8;
  header.y_stride = 16;
  header.u_stride = 8;
  header.v_stride = 16;
  std::vector<uint8_t> plane(16 * 8, 1);
  peer_->WriteServerFrame(lying_event);
  peer_->WriteServerFrame(testsupport::Int32Bytes(2) + "ignored");
  peer_->WriteServerFrame(
      Rest(ipc::EncodeVideoFrame("u", header, plane.data(), plane.data(), plane.data())));
  peer_->WriteServerFrame(Rest(ipc::EncodeEventFrame("AI", "onHand", 6, "{}", 2)));
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }, 4000));
  EXPECT_EQ(events, (std::vector<std::string>{"onHand:{}"}));
  EXPECT_EQ(frames, 0);
  ipc::ExtensionSinks::GetInstance()->SetEventSink("AI", nullptr);
  ipc::ExtensionSinks::GetInstance()->SetFrameSink(nullptr);
  handler->KillExtensionProcess();
}

}  // namespace
