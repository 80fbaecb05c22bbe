// A stand-in extension program for the channel's tests, built from the real server end:
// it serves the channel named by --ipcname=, watches --parentprocessid=, and registers an
// echo extension as "vela". Methods of the echo extension:
//   "fail"    answers OnMethodError with code 7 and the argument text;
//   "silent"  never answers;
//   "play"    answers {"ret":0}, then sends the events and video frames of the JSON
//             script given by --script= (else the file TUTORLY_ECHO_SCRIPT names, for
//             starters that pass only their own switches) ({"events":[{"name","data"}],
//             "frames":{"user_id","width","height","count"}}); frame i has render time i
//             and every byte of its planes set to i modulo 256; arguments holding a
//             "frames" object replace the script's, where "fps" paces the frames and
//             "stamp" puts testsupport::StampFrame's stamp into the first Y bytes;
//   others    answer OnMethodSucceed with the argument text.
// Exits 0 when the channel ends ("end", or the parent gone), 1 when it cannot open it.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "extension/ipc/context.h"
#include "extension/parent_watch.h"
#include "extension/sdk/data_handle_server.h"
#include "extension/sdk/extension_manager_impl.h"
#include "tests/support/frame_bench.h"

namespace {

Json::Value g_script;

class EchoExtension : public sdk::extension::IExtension {
 public:
  int SetHost(sdk::extension::IExtensionManager* manager,
              sdk::extension::IExtensionEventNotify* notify) override {
    manager_ = manager;
    notify_ = notify;
    return 0;
  }
  int Uninitialize() override { return 0; }
  int CallMethod(const char* method,
                 int method_length,
                 const char* args,
                 int args_length,
                 sdk::extension::IExtensionMethodCallback* callback) override {
    std::string name = method;
    if (name == "silent")
      return 0;
    if (name == "fail") {
      callback->OnMethodError(7, args, args_length);
      return 0;
    }
    if (name != "play") {
      callback->OnMethodSucceed(args, args_length);
      return 0;
    }
    callback->OnMethodSucceed("{\"ret\":0}", 9);
    // The host hands over the arguments re-written as styled JSON with the caller's
    // original length, which may be shorter; the text itself ends at its NUL.
    Json::Value given;
    Json::Reader().parse(std::string(args), given);
    Play(given.isObject() ? given["frames"] : Json::Value());
    return 0;
  }

 private:
  void Play(const Json::Value& given_frames) {
    for (const Json::Value& event : g_script["events"]) {
      std::string event_name = event["name"].asString();
      std::string data = event["data"].asString();
      notify_->Notify(event_name.c_str(), int(event_name.size()), data.c_str(), int(data.size()));
    }
    const Json::Value& frames = given_frames.isObject() ? given_frames : g_script["frames"];
    if (!frames.isObject())
      return;
    std::string user = frames["user_id"].asString();
    int width = frames["width"].asInt(), height = frames["height"].asInt();
    // Chroma planes of (width + 1) / 2 x (height + 1) / 2, as for any size.
    const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
    std::vector<uint8_t> y(size_t(width) * height), uv(size_t(chroma_width) * chroma_height);
    const int fps = frames["fps"].asInt();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames["count"].asInt(); ++i) {
      if (fps > 0) {
        next += std::chrono::microseconds(1000000 / fps);
        std::this_thread::sleep_until(next);
      }
      std::memset(y.data(), i & 0xFF, y.size());
      std::memset(uv.data(), i & 0xFF, uv.size());
      if (frames["stamp"].asBool() && y.size() >= 16)
        testsupport::StampFrame(y.data(), i);
      velartc::VideoFrame frame{};
      frame.width = width;
      frame.height = height;
      frame.yStride = width;
      frame.uStride = frame.vStride = chroma_width;
      frame.yBuffer = y.data();
      frame.uBuffer = frame.vBuffer = uv.data();
      frame.renderTimeMs = i;
      manager_->GetMediaStreamDelegate()->PushVideoFrame(user.c_str(), frame);
    }
  }

  sdk::extension::IExtensionManager* manager_ = nullptr;
  sdk::extension::IExtensionEventNotify* notify_ = nullptr;
};

sdk::extension::IExtension* CreateEcho() {
  static EchoExtension* echo = new EchoExtension();
  return echo;
}

std::string Option(int argc, char** argv, const std::string& key) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind(key, 0) == 0)
      return arg.substr(key.size());
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = Option(argc, argv, "--ipcname=");
  pid_t parent_pid =
      static_cast<pid_t>(std::atol(Option(argc, argv, "--parentprocessid=").c_str()));
  std::string script = Option(argc, argv, "--script=");
  if (script.empty() && std::getenv("TUTORLY_ECHO_SCRIPT"))
    script = std::getenv("TUTORLY_ECHO_SCRIPT");
  if (!script.empty()) {
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    Json::Reader().parse(text.str(), g_script);
  }
  sdk_extension::ExtensionManagerImpl::SetExtensionCreator("vela", &CreateEcho);

  auto parent = std::make_shared<ParentWatch>(parent_pid);
  ipc::Context* context = ipc::Context::GetInstance();
  auto server =
      std::make_shared<ipc::ChannelServer>(name, context, [parent] { return parent->IsRunning(); });
  context->SetDataHandle(std::make_shared<ipc::DataHandleServer>());
  context->SetChannelServer(server);
  if (!server->Init())
    return 1;
  server->Run();
  sdk_extension::ExtensionManagerImpl::GetInstance()->UnInitExtension();
  server.reset();
  context->SetChannelServer(nullptr);  // joins the server's threads
  context->SetDataHandle(nullptr);
  return 0;
}
