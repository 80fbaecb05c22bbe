// An engine event's road from the extension program's handler to pagehost's live-class
// bridge, without the channel between them: the extension's event text goes straight to
// VelaCallback, and the bridge must be called with what the engine gave the extension.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/rtc/vela_wrapper_extension.h"
#include "pagehost/rtc/tests/live_class_page_test.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"
#include "platform/velaengine/tests/engine_event_cases.h"
#include "platform/velaengine/tests/event_call_text.h"

namespace {

using RecordedBridge = velatest::EventCallText<VelaBridge>;

// The extension manager's event notifier, handing each event to pagehost's receiver as the
// channel would.
class DirectNotify : public sdk::extension::IExtensionManager,
                     public sdk::extension::IExtensionEventNotify {
 public:
  sdk::extension::IExtensionMediaStreamDelegate* GetMediaStreamDelegate() override {
    return nullptr;
  }
  void Notify(const char* name, int name_length, const char* data, int data_length) override {
    VelaCallback::GetInstance()->OnCallMethod(std::string(name, name_length),
                                              std::string(data, data_length));
  }
};

class EventRoundTripTest : public LiveClassPageTest {
 protected:
  EventRoundTripTest() {
    VelaBridge::SetSeparationSetting([] { return false; });
    bridge_ = new RecordedBridge(page_.context(), page_.browser());
    extension_.SetHost(&notify_, &notify_);
  }
  ~EventRoundTripTest() override {
    bridge_->Release();
    bridge_ = nullptr;
    VelaBridge::SetSeparationSetting(nullptr);
    renderer_.RunUntilIdle();
  }

  DirectNotify notify_;
  VelaWrapperExtension extension_;
  CefRefPtr<RecordedBridge> bridge_;
};

TEST_F(EventRoundTripTest, TheBridgeHearsWhatTheEngineSaid) {
  for (const velatest::EngineEventCase& c : velatest::EngineEventCases()) {
    SCOPED_TRACE(c.name);
    velatest::EventCallText<velartc::IVelaRtcEngineEventHandler> engine;
    c.raise(engine);
    bridge_->calls.clear();
    c.raise(extension_);
    // Sent, but the receiver has no row for it.
    if (std::string(c.name) == "OnConnectionInterrupted")
      EXPECT_TRUE(bridge_->calls.empty());
    else
      EXPECT_EQ(bridge_->calls, engine.calls);
  }
}

}  // namespace
