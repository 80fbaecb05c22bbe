// The bridge base, the callback registry and the page object on the engine layer's
// renderer fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/bridge_callback_registry.h"
#include "pagehost/bridges/js_bridge.h"
#include "testing/renderer_fakes.h"

namespace {

using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::ScopedRendererThread;

// A bridge with events: the four listener calls and nothing else.
class EventBridge : public BaseBridge {
 public:
  EventBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
      : BaseBridge(context, browser) {}
  void RegisterFunctions(CefRefPtr<CefV8Value> object) { AddListenerFunctions(object); }
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    bool result = false;
    return DispatchListenerCall(name, object, arguments, retval, exception, &result) && result;
  }
  IMPLEMENT_BRIDGE_REFCOUNTING(EventBridge);
};

std::vector<std::string> Keys(CefRefPtr<CefV8Value> object) {
  std::vector<CefString> keys;
  object->GetKeys(keys);
  std::vector<std::string> out;
  for (const CefString& key : keys)
    out.push_back(key.ToString());
  return out;
}

class BaseBridgeTest : public ::testing::Test {
 protected:
  BaseBridgeTest() : bridge_(new EventBridge(page_.context(), page_.browser())) {
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    bridge_->RegisterFunctions(object_);
  }
  int Call(const char* method, const CefV8ValueList& arguments) {
    cefshim::NativeCallResult result = page_.CallFromPage(object_->GetValue(method), arguments);
    return result.value->GetIntValue();
  }
  CefRefPtr<CefV8Value> Str(const char* text) { return CefV8Value::CreateString(text); }

  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<EventBridge> bridge_;
  CefRefPtr<CefV8Value> object_;
};

TEST_F(BaseBridgeTest, DuplicateListenerRemovedOnceStillFiresOnce) {
  CefRefPtr<CefV8Value> f = page_.MakePageFunction(7);
  EXPECT_EQ(Call("addListener", {Str("x"), f}), 0);
  EXPECT_EQ(Call("addListener", {Str("x"), f}), 0);
  EXPECT_EQ(Call("removeListener", {Str("x"), page_.MakePageFunction(7)}), 0);
  EXPECT_TRUE(bridge_->invokeJSCallback("x", {CefV8Value::CreateInt(1)}));
  EXPECT_EQ(page_.invocations().InvocationsOf(7).size(), 1u);
}

TEST_F(BaseBridgeTest, ListenerCallAnswers) {
  struct Case {
    const char* method;
    int argument_count;
    int expected;
  } cases[] = {
      {"addListener", 1, -1},
      {"addListener", 0, -1},
      {"removeListener", 1, -1},
      {"removeListener", 2, 0},  // nothing matched is still 0
      {"removeAllListenersByEvent", 0, -1},
      {"removeAllListenersByEvent", 1, 0},  // an unknown name
      {"removeAllListeners", 0, 0},
  };
  for (const Case& c : cases) {
    CefV8ValueList arguments = {Str("unknown"), page_.MakePageFunction(3)};
    arguments.resize(c.argument_count);
    EXPECT_EQ(Call(c.method, arguments), c.expected) << c.method << " " << c.argument_count;
  }
}

TEST_F(BaseBridgeTest, NonFunctionListenerIsKeptAsGiven) {
  EXPECT_EQ(Call("addListener", {Str("x"), CefV8Value::CreateInt(5)}), 0);
  EXPECT_TRUE(bridge_->invokeJSCallback("x", {}));
}

TEST_F(BaseBridgeTest, InvokeAfterReleaseOrOffThreadOrWithoutListenersIsFalse) {
  Call("addListener", {Str("x"), page_.MakePageFunction(1)});
  EXPECT_FALSE(bridge_->invokeJSCallback("y", {}));
  bool off_thread = true;
  std::thread([&] { off_thread = bridge_->invokeJSCallback("x", {}); }).join();
  EXPECT_FALSE(off_thread);
  EXPECT_TRUE(page_.invocations().invocations().empty());
  bridge_->Release();
  EXPECT_FALSE(bridge_->context());
  EXPECT_FALSE(bridge_->browser());
  EXPECT_FALSE(bridge_->invokeJSCallback("x", {}));
}

TEST_F(BaseBridgeTest, ByEventAndAllRemoveWhatTheySay) {
  Call("addListener", {Str("x"), page_.MakePageFunction(1)});
  Call("addListener", {Str("y"), page_.MakePageFunction(2)});
  Call("removeAllListenersByEvent", {Str("x")});
  EXPECT_FALSE(bridge_->invokeJSCallback("x", {}));
  EXPECT_TRUE(bridge_->invokeJSCallback("y", {}));
  Call("removeAllListeners", {});
  EXPECT_FALSE(bridge_->invokeJSCallback("y", {}));
}

TEST(BridgeCallbackRegistryTest, IdsRiseFromZeroAndTakeDeliversOnce) {
  BridgeCallbackRegistry registry;
  CefRefPtr<CefV8Value> a = CefV8Value::CreateInt(1);
  EXPECT_EQ(registry.Add(a), 0);
  EXPECT_EQ(registry.Add(a), 1);
  EXPECT_FALSE(registry.Take(5));
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_TRUE(registry.Peek(1));
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_TRUE(registry.Take(1));
  EXPECT_FALSE(registry.Take(1));
  registry.Erase(0);
  registry.Erase(0);
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_FALSE(registry.Peek(0));
}

TEST(BridgeCallbackRegistryTest, FullRegistryRefusesAndWrappedIdsSkipPendingOnes) {
  BridgeCallbackRegistry registry(3);
  CefRefPtr<CefV8Value> a = CefV8Value::CreateString("a");
  CefRefPtr<CefV8Value> b = CefV8Value::CreateString("b");
  EXPECT_EQ(registry.Add(a), 0);
  EXPECT_EQ(registry.Add(a), 1);
  EXPECT_EQ(registry.Add(a), 2);
  EXPECT_EQ(registry.Add(a), -1);
  EXPECT_EQ(registry.size(), 3u);
  registry.Take(1);
  // The counter has wrapped to 0, which still waits: the free id 1 is used instead.
  EXPECT_EQ(registry.Add(b), 1);
  EXPECT_EQ(registry.Peek(0)->GetStringValue().ToString(), "a");
  EXPECT_EQ(registry.Peek(1)->GetStringValue().ToString(), "b");
}

// Records what the page object does with its children, in order.
struct Journal {
  std::vector<std::string> lines;
};

class RecordingChild : public BaseBridge {
 public:
  RecordingChild(const std::string& name, Journal* journal, const JSBridge::ChildArgs& args)
      : BaseBridge(args.context, args.browser), name_(name), journal_(journal) {
    args.object->SetValue("ping", CefV8Value::CreateFunction("ping", this),
                          V8_PROPERTY_ATTRIBUTE_NONE);
    cloud_settings_ = args.cloud_settings;
    journal_->lines.push_back("mount " + name_);
  }
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    retval = CefV8Value::CreateString(name_);
    return true;
  }
  void Release() override {
    journal_->lines.push_back("release " + name_);
    BaseBridge::Release();
  }
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override {
    journal_->lines.push_back("message " + name_);
    if (message->GetName().ToString() == name_)
      handled = true;
    return 0;
  }
  std::string cloud_settings_;
  CefRefPtr<BaseBridge> ai_;

 private:
  std::string name_;
  Journal* journal_;
  IMPLEMENT_BRIDGE_REFCOUNTING(RecordingChild);
};

class JSBridgeTest : public ::testing::Test {
 protected:
  void InstallAll() {
    for (int i = 0; i < static_cast<int>(JSBridge::Child::kCount); ++i) {
      const auto child = static_cast<JSBridge::Child>(i);
      const std::string name = JSBridge::ChildPropertyName(child);
      JSBridge::SetChildFactory(child, [this, name](const JSBridge::ChildArgs& args) {
        return CefRefPtr<BaseBridge>(new RecordingChild(name, &journal_, args));
      });
    }
    JSBridge::SetRtcFactory([this](const JSBridge::ChildArgs& args, CefRefPtr<BaseBridge> ai) {
      CefRefPtr<RecordingChild> rtc =
          new RecordingChild("rtc" + std::to_string(++rtc_count_), &journal_, args);
      rtc->ai_ = ai;
      return CefRefPtr<BaseBridge>(rtc);
    });
  }
  ~JSBridgeTest() override { JSBridge::ClearFactories(); }

  CefRefPtr<JSBridge> Mount() {
    CefRefPtr<JSBridge> bridge = new JSBridge(page_.context(), page_.browser());
    bridge->SetCloudSettings("{\"s\":1}");
    bridge->registerAll(page_.context()->GetGlobal());
    return bridge;
  }
  CefRefPtr<CefV8Value> PCBridge() { return page_.context()->GetGlobal()->GetValue("PCBridge"); }

  ScopedRendererThread thread_;
  FakeRendererPage page_;
  Journal journal_;
  int rtc_count_ = 0;
};

TEST_F(JSBridgeTest, MountsEveryChildInOrder) {
  InstallAll();
  CefRefPtr<JSBridge> bridge = Mount();
  EXPECT_EQ(Keys(PCBridge()),
            (std::vector<std::string>{"bridgeName", "App", "createVelaRtcEngine", "Downloader",
                                      "AI", "Update", "DB", "Dev", "Net", "Time", "Sys"}));
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"mount App", "mount Downloader", "mount AI",
                                                      "mount Update", "mount DB", "mount Dev",
                                                      "mount Net", "mount Time", "mount Sys"}));
  auto* app = static_cast<RecordingChild*>(bridge->child(JSBridge::Child::kApp).get());
  EXPECT_EQ(app->cloud_settings_, "{\"s\":1}");
  cefshim::NativeCallResult result =
      page_.CallFromPage(PCBridge()->GetValue("Sys")->GetValue("ping"), {});
  EXPECT_EQ(result.value->GetStringValue().ToString(), "Sys");
  bridge->Release();
}

TEST_F(JSBridgeTest, BridgeNamesRiseAndAreNeverReused) {
  CefRefPtr<JSBridge> first = Mount();
  const int n = std::stoi(PCBridge()->GetValue("bridgeName")->GetStringValue().ToString());
  page_.NewContext();
  CefRefPtr<JSBridge> second = Mount();
  EXPECT_EQ(PCBridge()->GetValue("bridgeName")->GetStringValue().ToString(), std::to_string(n + 1));
  first->Release();
  second->Release();
}

TEST_F(JSBridgeTest, WithoutFactoriesOnlyTheOwnFunctionsAppear) {
  CefRefPtr<JSBridge> bridge = Mount();
  EXPECT_EQ(Keys(PCBridge()), (std::vector<std::string>{"bridgeName", "createVelaRtcEngine"}));
  cefshim::NativeCallResult result =
      page_.CallFromPage(PCBridge()->GetValue("createVelaRtcEngine"), {});
  EXPECT_TRUE(result.value->IsUndefined());
  bridge->Release();
}

TEST_F(JSBridgeTest, WindowCloseTellsTheBrowserUnlessReleased) {
  CefRefPtr<JSBridge> bridge = Mount();
  CefRefPtr<CefV8Value> close = page_.context()->GetGlobal()->GetValue("close");
  page_.CallFromPage(close, {});
  EXPECT_EQ(page_.outbox().names(), std::vector<std::string>{"msg_js_window_close"});
  bridge->Release();
  bridge->onJsWindowClose();
  EXPECT_EQ(page_.outbox().names().size(), 1u);
}

TEST_F(JSBridgeTest, UnknownNameIsNotHandled) {
  CefRefPtr<JSBridge> bridge = Mount();
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  EXPECT_FALSE(bridge->Execute("nope", nullptr, {}, retval, exception));
  EXPECT_FALSE(retval);
  EXPECT_TRUE(exception.empty());
  bridge->Release();
}

TEST_F(JSBridgeTest, MessagesAndReleaseFollowTheFixedOrders) {
  InstallAll();
  CefRefPtr<JSBridge> bridge = Mount();
  CefRefPtr<CefV8Value> create = PCBridge()->GetValue("createVelaRtcEngine");
  CefRefPtr<CefV8Value> one = page_.CallFromPage(create, {}).value;
  CefRefPtr<CefV8Value> two = page_.CallFromPage(create, {}).value;
  ASSERT_TRUE(one->IsObject());
  ASSERT_TRUE(two->IsObject());
  EXPECT_FALSE(one->IsSame(two));
  ASSERT_EQ(bridge->rtc_bridges().size(), 2u);
  auto* rtc = static_cast<RecordingChild*>(bridge->rtc_bridges()[0].get());
  EXPECT_EQ(rtc->ai_, bridge->child(JSBridge::Child::kAI));

  journal_.lines.clear();
  bool handled = false;
  bridge->OnProcessMessageReceived(page_.browser(), PID_BROWSER,
                                   CefProcessMessage::Create("Downloader"), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"message Downloader", "message Update",
                                                      "message App", "message Dev", "message AI",
                                                      "message rtc1", "message rtc2"}));
  journal_.lines.clear();
  bridge->Release();
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{
                                "release rtc1", "release rtc2", "release AI", "release Downloader",
                                "release Update", "release DB", "release App", "release Time",
                                "release Sys", "release Dev", "release Net"}));
  EXPECT_TRUE(bridge->rtc_bridges().empty());
  EXPECT_FALSE(bridge->child(JSBridge::Child::kApp));
  EXPECT_FALSE(bridge->context());
}

TEST_F(JSBridgeTest, NullGlobalMountsNothing) {
  CefRefPtr<JSBridge> bridge = new JSBridge(page_.context(), page_.browser());
  bridge->registerAll(nullptr);
  EXPECT_FALSE(page_.context()->GetGlobal()->HasValue("PCBridge"));
}

}  // namespace
