// Injected events: an event name, a newline, and the JSON of its arguments, as a test
// process hands them to VelaLoopback_InjectEvent. An event that is built is raised on a
// handler that reads what it is given as a handler may: every text, and every entry of a
// list as far as the count that comes with it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/velaengine/src/event_injector.h"
#include "tests/support/fuzz_folder.h"

namespace {

size_t Read(const char* text) {
  return text ? std::strlen(text) : 0;
}

class ReadingHandler : public velartc::IVelaRtcEngineEventHandler {
 public:
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int speakerNumber,
                               int totalVolume) override {
    FUZZ_CHECK(speakers || speakerNumber == 0);
    for (unsigned int i = 0; i < speakerNumber; ++i)
      read_ += Read(speakers[i].uid) + speakers[i].volume;
  }
  void OnStreamAdd(const velartc::StreamInfo& stream) override { ReadStream(stream); }
  void OnStreamRemove(const velartc::StreamInfo& stream) override { ReadStream(stream); }
  void OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) override {
    read_ += Read(stats.uid);
  }
  void OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) override {
    read_ += Read(stats.uid);
  }
  void OnUserJoined(const char* uid, int elapsed) override { read_ += Read(uid); }
  void OnLogReport(const char* type, const char* content) override {
    read_ += Read(type) + Read(content);
  }
  void OnMessageReceived(const char* uid, const char* message) override {
    read_ += Read(uid) + Read(message);
  }

 private:
  void ReadStream(const velartc::StreamInfo& stream) {
    read_ += Read(stream.streamId) + Read(stream.userId);
    FUZZ_CHECK(stream.profiles || stream.profileCount <= 0);
    for (int32_t i = 0; i < stream.profileCount; ++i)
      read_ += stream.profiles[i].fps;
  }

  size_t read_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string json = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  vela::EventCall call;
  if (vela::BuildInjectedEvent(name, json, &call)) {
    ReadingHandler handler;
    call(&handler);
  }
  return 0;
}
