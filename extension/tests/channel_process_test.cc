// The client end against the echo extension in a real child process.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "base/os/process.h"
#include "base/os/process_watch.h"
#include "ceflib/common/ipc/channel_client.h"
#include "ceflib/common/ipc/channel_queue.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/video_frame_check.h"
#include "tests/support/bin_path.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::BinPath;

using Clock = std::chrono::steady_clock;

// Decodes what the echo extension sends; video frames can be held back on request.
class Client : public ipc::ChannelClient::Delegate {
 public:
  void OnConnectSuccess(ipc::ChannelClient*) override {
    Note([&] { acked_ = true; });
  }
  void OnDisconnect(ipc::ChannelClient*) override {}
  void OnReceive(const char* data, int length) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    ipc::MethodReplyView reply;
    ipc::EventView event;
    ipc::VideoFrameView frame;
    if (ipc::DecodeMethodReply(bytes, size_t(length), &reply)) {
      Json::Value value;
      Json::Reader().parse(std::string(reply.json), value);
      Note([&] { replies_.push_back(value); });
    } else if (ipc::DecodeEvent(bytes, size_t(length), &event)) {
      Note([&] { events_.push_back(std::string(event.name) + "=" + std::string(event.data)); });
    } else if (ipc::DecodeVideoFrame(bytes, size_t(length), &frame)) {
      std::unique_lock<std::mutex> lock(mutex_);
      frames_.push_back(frame.header.render_time);
      intact_ = intact_ && frame.y[0] == uint8_t(frame.header.render_time) &&
                frame.v[frame.uv_size - 1] == uint8_t(frame.header.render_time);
      cond_.notify_all();
      cond_.wait(lock, [&] { return !hold_video_; });
    }
  }
  template <typename Pred>
  bool WaitFor(Pred pred, int seconds = 20) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(seconds), pred);
  }
  void ReleaseVideo() {
    Note([&] { hold_video_ = false; });
  }

  std::mutex mutex_;
  bool acked_ = false;
  std::vector<Json::Value> replies_;
  std::vector<std::string> events_;
  std::vector<int> frames_;
  bool intact_ = true;
  bool hold_video_ = true;

 private:
  template <typename F>
  void Note(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    cond_.notify_all();
  }
  std::condition_variable cond_;
};

std::string CallMethod(const std::string& method, const std::string& args, int callback_id) {
  Json::Value request;
  request["function"] = "CallMethod";
  request["param"]["extension_id"] = "vela";
  request["param"]["method"] = method;
  request["param"]["method_len"] = int(method.size());
  request["param"]["args"] = args;
  request["param"]["args_len"] = int(args.size());
  request["callback_info"]["callback_id"] = callback_id;
  request["callback_info"]["message_name"] = "msg_reply";
  request["callback_info"]["browser_id"] = 1;
  return Json::FastWriter().write(request);
}

// The echo extension serving |client|'s channel with |script|.
std::shared_ptr<plat::Process> SpawnEcho(const ipc::ChannelClient& client,
                                         const std::string& script,
                                         int* error) {
  return plat::Process::Spawn(
      BinPath("echo_extension"),
      {"--type=extension", "--ipcname=" + client.name(),
       "--parentprocessid=" + std::to_string(getpid()), "--script=" + script},
      error);
}

TEST(ChannelProcessTest, ClientAndEchoExtensionTalk) {
  testsupport::TempHome home;
  testsupport::TempDir dir;
  std::string script =
      dir.WriteFile("script.json",
                    R"({"events":[{"name":"OnJoinChannelSuccess","data":"{\"uid\":7}"}],
          "frames":{"user_id":"u1","width":640,"height":360,"count":40}})");
  Client delegate;
  ipc::ChannelClient client(testsupport::NewChannelName(), &delegate);
  ASSERT_TRUE(client.Init());
  int error = 0;
  auto extension = SpawnEcho(client, script, &error);
  ASSERT_TRUE(extension) << error;
  ASSERT_TRUE(delegate.WaitFor([&] { return delegate.acked_; }));

  std::string call = CallMethod("echo", "hi", 1);
  client.Send(call.data(), int(call.size()), 0);
  call = CallMethod("play", "", 2);
  client.Send(call.data(), int(call.size()), 0);
  ASSERT_TRUE(delegate.WaitFor([&] { return delegate.replies_.size() == 2; }));
  EXPECT_EQ(delegate.replies_[0]["msg"].asString(), "hi");
  EXPECT_EQ(delegate.replies_[0]["callback_info"]["callback_id"].asInt(), 1);
  EXPECT_EQ(delegate.replies_[1]["msg"]["ret"].asInt(), 0);
  ASSERT_TRUE(delegate.WaitFor([&] { return delegate.events_.size() == 1; }));
  EXPECT_EQ(delegate.events_[0], "OnJoinChannelSuccess={\"uid\":7}");

  // The first frame is held while the echo pushes all 40: the return queue takes about 18
  // of them, and every frame pushed while one waits unsent replaces it.
  ASSERT_TRUE(delegate.WaitFor([&] { return delegate.frames_.size() == 1; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  delegate.ReleaseVideo();
  ASSERT_TRUE(
      delegate.WaitFor([&] { return !delegate.frames_.empty() && delegate.frames_.back() == 39; }));
  {
    std::lock_guard<std::mutex> lock(delegate.mutex_);
    EXPECT_LT(delegate.frames_.size(), 40u);
    EXPECT_TRUE(std::is_sorted(delegate.frames_.begin(), delegate.frames_.end()));
    EXPECT_TRUE(delegate.intact_);
  }

  // Silence with a live parent: time-outs pass and the extension keeps serving.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_TRUE(extension->IsRunning());
  call = CallMethod("echo", "still", 3);
  client.Send(call.data(), int(call.size()), 0);
  ASSERT_TRUE(delegate.WaitFor([&] { return delegate.replies_.size() == 3; }));

  client.Send(ipc::kEndPacket, sizeof(ipc::kEndPacket), 0);
  ASSERT_TRUE(extension->Wait(5000));
  EXPECT_EQ(extension->status(), 0);
  client.Uninit();
}

// Frames of every shape from the echo extension, each as the client end checks it: for an
// odd height the packet's chroma bytes (stride x height / 2) would be half a row short
// of the chroma planes, so the frame comes with strides that carry every chroma row.
class FrameShapes : public ipc::ChannelClient::Delegate {
 public:
  struct Seen {
    int width = 0, height = 0, number = 0;
    bool checked = false;
    bool intact = false;  // every visible byte of every plane holds the frame's number
  };
  void OnConnectSuccess(ipc::ChannelClient*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    cond_.notify_all();
  }
  void OnDisconnect(ipc::ChannelClient*) override {}
  bool WaitConnected() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return connected_; });
  }
  void OnReceive(const char* data, int length) override {
    ipc::VideoFrameView frame;
    if (!ipc::DecodeVideoFrame(reinterpret_cast<const uint8_t*>(data), size_t(length), &frame))
      return;
    Seen seen;
    seen.width = frame.header.width;
    seen.height = frame.header.height;
    seen.number = frame.header.render_time;
    ipc::VideoFrameArgs args;
    seen.checked = ipc::CheckedVideoFrame(frame, &args);
    if (seen.checked) {
      const uint8_t mark = uint8_t(args.render_time);
      const int cw = (args.width + 1) / 2, ch = (args.height + 1) / 2;
      auto plane_holds = [&](const uint8_t* plane, int stride, int width, int rows) {
        for (int row = 0; row < rows; ++row) {
          for (int col = 0; col < width; ++col) {
            if (plane[size_t(row) * stride + col] != mark)
              return false;
          }
        }
        return true;
      };
      seen.intact = plane_holds(args.y, args.y_stride, args.width, args.height) &&
                    plane_holds(args.u, args.u_stride, cw, ch) &&
                    plane_holds(args.v, args.v_stride, cw, ch);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(seen);
    cond_.notify_all();
  }
  // The frame |number| of |width| x |height|, waiting for it.
  bool WaitFrame(int width, int height, int number, Seen* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const Seen& s : seen_) {
        if (s.width == width && s.height == height && s.number == number) {
          *out = s;
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool connected_ = false;
  std::vector<Seen> seen_;
};

TEST(ChannelProcessTest, FramesOfEveryShapeArriveWhole) {
  testsupport::TempHome home;
  testsupport::TempDir dir;
  std::string script = dir.WriteFile("script.json", R"({"events":[]})");
  FrameShapes delegate;
  ipc::ChannelClient client(testsupport::NewChannelName(), &delegate);
  ASSERT_TRUE(client.Init());
  int error = 0;
  auto extension = SpawnEcho(client, script, &error);
  ASSERT_TRUE(extension) << error;
  ASSERT_TRUE(delegate.WaitConnected());
  const int shapes[][2] = {{641, 361}, {1, 1},   {3, 3},       {640, 361},  {641, 360},
                           {2, 2},     {16, 16}, {1920, 1080}, {3840, 2160}};
  int call_id = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]));
    Json::Value args;
    args["frames"]["user_id"] = "u1";
    args["frames"]["width"] = shape[0];
    args["frames"]["height"] = shape[1];
    args["frames"]["count"] = 3;  // the last one, 2, is always sent
    // The arguments as a JSON object: the extension is handed them as its text.
    Json::Value request;
    Json::Reader().parse(CallMethod("play", "", ++call_id), request);
    request["param"]["args"] = args;
    const std::string call = Json::FastWriter().write(request);
    client.Send(call.data(), int(call.size()), 0);
    FrameShapes::Seen seen;
    ASSERT_TRUE(delegate.WaitFrame(shape[0], shape[1], 2, &seen));
    EXPECT_TRUE(seen.checked);
    EXPECT_TRUE(seen.intact);
  }
  client.Send(ipc::kEndPacket, sizeof(ipc::kEndPacket), 0);
  ASSERT_TRUE(extension->Wait(5000));
  client.Uninit();
}

TEST(ChannelProcessTest, KilledClientEndsTheExtension) {
  testsupport::TempHome home;
  testsupport::TempDir dir;
  std::string pid_file = dir.Path("extension.pid");
  int error = 0;
  auto probe = plat::Process::Spawn(BinPath("channel_client_probe"),
                                    {BinPath("echo_extension"), pid_file}, &error);
  ASSERT_TRUE(probe) << error;
  std::string channel;
  pid_t pid = 0;
  for (int i = 0; i < 200 && !pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(pid_file);
    in >> pid >> channel;
  }
  ASSERT_GT(pid, 0);
  auto watch = plat::ProcessWatch::Open(pid, &error);
  ASSERT_TRUE(watch);
  // Served and acknowledged. The probe sends a heartbeat right after writing the pid file
  // and one every 2 s; the extension notices the silence 4 s after the last message.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(probe->Kill());
  Clock::time_point killed = Clock::now();
  while (watch->IsRunning() && Clock::now() - killed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(watch->IsRunning());
  // The extension gives up after 4 s without a message; the rest of the bound is room for a
  // sanitized process to stop its threads and exit on a loaded machine.
  EXPECT_LE(Clock::now() - killed, std::chrono::milliseconds(7000));
  // The killed client could not remove its queues.
  ipc::RemoveChannelQueue(channel + "cmd");
  ipc::RemoveChannelQueue(channel + "video");
}

}  // namespace
