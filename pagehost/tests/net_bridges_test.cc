// The "Net" and "Time" objects on the engine layer's renderer fakes: argument checks, where
// answers go, and the bridges' lifetimes towards the process's network services (a released
// bridge leaves the monitor, hears nothing more and is freed once the services let go).
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/netconfig.h"
#include "ceflib/common/config.h"
#include "include/cefshim/page_order.h"
#include "pagehost/bridges/net_bridge.h"
#include "pagehost/bridges/time_bridge.h"
#include "pagehost/net/net_speed_test.h"
#include "pagehost/net/network_monitor.h"
#include "pagehost/net/ntp_time_service.h"
#include "pagehost/net/tests/sntp_responder.h"
#include "pagehost/tests/fake_page_values.h"
#include "testing/renderer_fakes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/temp_dir.h"

namespace {

// A bridge that tells when it has been destroyed.
template <typename Bridge>
class Watched : public Bridge {
 public:
  Watched(CefRefPtr<CefV8Context> context,
          CefRefPtr<CefBrowser> browser,
          std::shared_ptr<std::atomic<bool>> gone)
      : Bridge(context, browser), gone_(std::move(gone)) {}
  ~Watched() override { *gone_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> gone_;
};

template <typename Bridge>
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    bridge_ = new Watched<Bridge>(page_.context(), page_.browser(), gone_);
    bridge_->RegisterFunctions(object_);
  }
  ~BridgeTest() override {
    if (bridge_)
      bridge_->Release();
    bridge_ = nullptr;
  }

  CefRefPtr<CefV8Value> Call(const char* method, const CefV8ValueList& arguments) {
    return page_.CallFromPage(object_->GetValue(method), arguments).value;
  }
  // Runs renderer tasks until |done| holds (bounded).
  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      thread_.RunUntilIdle();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::vector<std::string> CallsOf(int64_t function_id) {
    std::vector<std::string> out;
    for (const auto& invocation : page_.invocations().InvocationsOf(function_id))
      out.push_back(Describe(invocation.arguments));
    return out;
  }
  // Drops the test's references (the bridge and the page's object, whose functions hold
  // it) and waits until the bridge is destroyed, i.e. the services and posted calls have
  // let go of it.
  bool DropAndWaitUntilDestroyed() {
    object_ = nullptr;
    bridge_ = nullptr;
    return RunUntil([this] { return gone_->load(); });
  }

  ScopedRendererThread thread_;
  FakeRendererPage page_;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
  CefRefPtr<Bridge> bridge_;
  CefRefPtr<CefV8Value> object_;
};

using NetBridgeTest = BridgeTest<NetBridge>;

TEST_F(NetBridgeTest, RefusesCallsWithoutTheirArguments) {
  EXPECT_FALSE(Call("getNetState", {})->GetBoolValue());
  EXPECT_FALSE(Call("getNetInfo", {Int(5)})->GetBoolValue());
  EXPECT_FALSE(Call("testDownloadSpeed", {Str("f")})->GetBoolValue());
  EXPECT_EQ(-1, Call("addListener", {Str("onNetStateChanged")})->GetIntValue());
  EXPECT_EQ(-1, Call("removeListener", {Str("onNetStateChanged")})->GetIntValue());
}

TEST_F(NetBridgeTest, StateAndInfoComeThroughThePagesFunction) {
  EXPECT_TRUE(Call("getNetState", {page_.MakePageFunction(1)})->IsUndefined());
  EXPECT_TRUE(Call("getNetInfo", {page_.MakePageFunction(2)})->IsUndefined());
  ASSERT_TRUE(RunUntil([this] { return CallsOf(1).size() == 1 && CallsOf(2).size() == 1; }));
  EXPECT_EQ(CallsOf(1)[0], plat::HasDefaultRoute() ? "\"NET_OK\"" : "\"NET_ERROR\"");
  const std::string info = CallsOf(2)[0];
  EXPECT_EQ(info.rfind("[", 0), 0u) << info;
  EXPECT_EQ(info.find(",["), info.find(']') + 1) << info;
}

TEST_F(NetBridgeTest, ListenersHearChangesUntilTheBridgeIsReleased) {
  NetworkMonitor& monitor = NetworkMonitor::Instance();
  const size_t before = monitor.ListenerCount();
  EXPECT_EQ(
      0, Call("addListener", {Str("onNetStateChanged"), page_.MakePageFunction(1)})->GetIntValue());
  EXPECT_EQ(
      0, Call("addListener", {Str("onNetStateChanged"), page_.MakePageFunction(2)})->GetIntValue());
  // One subscription for both listeners.
  ASSERT_TRUE(RunUntil([&] { return monitor.ListenerCount() == before + 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thread_.RunUntilIdle();
  EXPECT_EQ(monitor.ListenerCount(), before + 1);

  // A notice from another thread reaches every listener on the renderer thread.
  std::thread([this] { bridge_->OnNetStateChange(1); }).join();
  ASSERT_TRUE(RunUntil([this] { return CallsOf(2).size() == 1; }));
  EXPECT_EQ(CallsOf(1), std::vector<std::string>{"\"NET_ERROR\""});
  EXPECT_EQ(CallsOf(2), std::vector<std::string>{"\"NET_ERROR\""});

  bridge_->Release();
  EXPECT_EQ(monitor.ListenerCount(), before);
  // A notice posted to a released bridge calls nothing.
  std::thread([this] { bridge_->OnNetStateChange(0); }).join();
  thread_.RunUntilIdle();
  EXPECT_EQ(CallsOf(1).size(), 1u);
  EXPECT_TRUE(DropAndWaitUntilDestroyed());
}

TEST_F(NetBridgeTest, RemovingTheEventsListenerUnsubscribesAtOnce) {
  NetworkMonitor& monitor = NetworkMonitor::Instance();
  const size_t before = monitor.ListenerCount();
  CefRefPtr<CefV8Value> listener = page_.MakePageFunction(1);
  Call("addListener", {Str("onNetStateChanged"), listener});
  ASSERT_TRUE(RunUntil([&] { return monitor.ListenerCount() == before + 1; }));
  EXPECT_EQ(0, Call("removeListener", {Str("onNetStateChanged"), listener})->GetIntValue());
  EXPECT_EQ(monitor.ListenerCount(), before);
  // The subscription no longer keeps the bridge alive.
  EXPECT_TRUE(DropAndWaitUntilDestroyed());
}

// One of two listeners of the event removed (a listener may remove itself when it is
// called): the other keeps hearing the monitor's changes; the last one removed ends the
// subscription.
TEST_F(NetBridgeTest, RemovingOneOfTwoListenersKeepsTheOtherHearingChanges) {
  NetworkMonitor& monitor = NetworkMonitor::Instance();
  const size_t before = monitor.ListenerCount();
  CefRefPtr<CefV8Value> first = page_.MakePageFunction(1);
  CefRefPtr<CefV8Value> second = page_.MakePageFunction(2);
  Call("addListener", {Str("onNetStateChanged"), first});
  Call("addListener", {Str("onNetStateChanged"), second});
  ASSERT_TRUE(RunUntil([&] { return monitor.ListenerCount() == before + 1; }));
  EXPECT_EQ(0, Call("removeListener", {Str("onNetStateChanged"), first})->GetIntValue());
  EXPECT_EQ(monitor.ListenerCount(), before + 1);

  // Two different states: at least one of them is a change whatever the last one was.
  std::thread([&monitor] {
    monitor.OnNetworkChanged(1);
    monitor.OnNetworkChanged(0);
  }).join();
  ASSERT_TRUE(RunUntil([this] { return !CallsOf(2).empty(); }));
  EXPECT_TRUE(CallsOf(1).empty());

  EXPECT_EQ(0, Call("removeListener", {Str("onNetStateChanged"), second})->GetIntValue());
  EXPECT_EQ(monitor.ListenerCount(), before);
  EXPECT_TRUE(DropAndWaitUntilDestroyed());
}

class NetBridgeSpeedTest : public NetBridgeTest {
 protected:
  NetBridgeSpeedTest() {
    program_.WriteFile("config.json", R"({"tls_insecure_host":"127.0.0.1"})");
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    util::LoadConfig(true);
    server_.Start();
    NetSpeedTest::Instance().SetDownloadDir(download_.path() + "/");
  }
  ~NetBridgeSpeedTest() override {
    NetSpeedTest::Instance().SetUrl("");
    NetSpeedTest::Instance().SetDownloadDir("");
  }

  testsupport::TempDir program_;
  testsupport::TempDir download_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
};

// A second request takes over the reports at once: the first function hears nothing more,
// the second hears the end of the first test and then a whole second test.
TEST_F(NetBridgeSpeedTest, SecondRequestTakesOverTheReports) {
  testsupport::Reply file;
  file.generated_size = 4u << 20;
  file.piece_delay_ms = 1;
  server_.SetReply("/big.bin", file);
  NetSpeedTest::Instance().SetUrl(server_.Url("/big.bin"));
  EXPECT_TRUE(Call("testDownloadSpeed", {page_.MakePageFunction(1)})->IsUndefined());
  EXPECT_TRUE(Call("testDownloadSpeed", {page_.MakePageFunction(2)})->IsUndefined());
  auto dones = [this] {
    size_t n = 0;
    for (const std::string& call : CallsOf(2))
      n += call.rfind("true,", 0) == 0;
    return n;
  };
  ASSERT_TRUE(RunUntil([&] { return dones() == 2; }));
  EXPECT_TRUE(CallsOf(1).empty());
  EXPECT_EQ(CallsOf(2).back().rfind("true,", 0), 0u);
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// A bridge released while its test runs is not called; the test holds it until it ends.
TEST_F(NetBridgeSpeedTest, ReleasedBridgeIsHeldUntilItsTestEnds) {
  testsupport::Reply file;
  file.generated_size = 2u << 20;
  file.piece_delay_ms = 20;  // about 0.6 s
  server_.SetReply("/slow.bin", file);
  NetSpeedTest::Instance().SetUrl(server_.Url("/slow.bin"));
  Call("testDownloadSpeed", {page_.MakePageFunction(1)});
  ASSERT_TRUE(RunUntil([this] { return server_.RequestCount() == 1; }));
  bridge_->Release();
  object_ = nullptr;
  bridge_ = nullptr;
  thread_.RunUntilIdle();
  EXPECT_FALSE(gone_->load());
  EXPECT_TRUE(RunUntil([this] { return gone_->load(); }));
  EXPECT_TRUE(CallsOf(1).empty());
}

using TimeBridgeTest = BridgeTest<TimeBridge>;

TEST_F(TimeBridgeTest, RefusesWrongArguments) {
  CefRefPtr<CefV8Value> servers = CefV8Value::CreateArray(1);
  servers->SetValue(0, Str("127.0.0.1"));
  CefRefPtr<CefV8Value> f = page_.MakePageFunction(1);
  struct Case {
    const char* what;
    CefV8ValueList arguments;
  } cases[] = {
      {"three arguments", {servers, Int(100), Int(100)}},
      {"timeout 1.5", {servers, CefV8Value::CreateDouble(1.5), Int(100), f}},
      {"max delay a string", {servers, Int(100), Str("100"), f}},
      {"servers a string", {Str("127.0.0.1"), Int(100), Int(100), f}},
      {"no function", {servers, Int(100), Int(100), Str("f")}},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(Call("getNtpTime", c.arguments)->GetBoolValue()) << c.what;
  thread_.RunUntilIdle();
  EXPECT_TRUE(CallsOf(1).empty());
}

TEST_F(TimeBridgeTest, BootTimeIsTheBootClockInMilliseconds) {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double before = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  const double got = Call("getSysBootTimeMs", {Str("ignored")})->GetDoubleValue();
  clock_gettime(CLOCK_BOOTTIME, &now);
  EXPECT_GE(got, before - 1);
  EXPECT_LE(got, now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
}

// Whatever 127.0.0.1:123 does here (nobody, or a local server), every waiting function is
// answered once, in call order, with the same result; a released bridge calls nothing and
// is let go by the service.
TEST_F(TimeBridgeTest, EveryWaitingFunctionGetsTheSameAnswer) {
  CefRefPtr<CefV8Value> servers = CefV8Value::CreateArray(1);
  servers->SetValue(0, Str("127.0.0.1"));
  for (int id = 1; id <= 2; ++id) {
    EXPECT_TRUE(Call("getNtpTime", {servers, Int(300), Int(1000), page_.MakePageFunction(id)})
                    ->GetBoolValue());
  }
  ASSERT_TRUE(RunUntil([this] { return CallsOf(2).size() == 1; }));
  ASSERT_EQ(CallsOf(1).size(), 1u);
  EXPECT_EQ(CallsOf(1), CallsOf(2));
  const std::string answer = CallsOf(1)[0];
  EXPECT_TRUE(answer == "false,-1" || answer.rfind("true,", 0) == 0) << answer;
  std::vector<int64_t> order;
  for (const auto& invocation : page_.invocations().invocations())
    order.push_back(invocation.function_id);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2}));

  bridge_->Release();
  std::thread([this] { bridge_->OnNtpTime(5); }).join();
  thread_.RunUntilIdle();
  EXPECT_EQ(CallsOf(1).size(), 1u);
  EXPECT_TRUE(DropAndWaitUntilDestroyed());
}

// A call made once the time is known, while earlier calls still wait for the answer that
// is on its way to the renderer thread, is answered after them, with the same value. So is
// a call made once that answer has been pushed, until the page tells (with a later call)
// that it has run it: its function follows as a push. The process's time service asks port
// 123, so this runs inside fresh namespaces with a responder on their loopback.
TEST_F(TimeBridgeTest, DISABLED_CallsAreAnsweredInCallOrderOnceTheTimeIsKnown) {
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  SntpResponder responder(SntpResponder::Behaviour::kAnswer, 0, 0, 123);
  ASSERT_TRUE(responder.ok());
  CefRefPtr<CefV8Value> servers = CefV8Value::CreateArray(1);
  servers->SetValue(0, Str("127.0.0.1"));
  EXPECT_TRUE(Call("getNtpTime", {servers, Int(2000), Int(1000), page_.MakePageFunction(1)})
                  ->GetBoolValue());
  // The service knows the time; its answer waits in the renderer thread's queue.
  for (int i = 0; i < 2000 && NtpTimeService::Instance().state() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(NtpTimeService::Instance().state(), 1);
  EXPECT_TRUE(Call("getNtpTime", {servers, Int(2000), Int(1000), page_.MakePageFunction(2)})
                  ->GetBoolValue());
  ASSERT_TRUE(RunUntil([this] { return CallsOf(1).size() == 1 && CallsOf(2).size() == 1; }));
  std::vector<int64_t> order;
  for (const auto& invocation : page_.invocations().invocations())
    order.push_back(invocation.function_id);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(CallsOf(1)[0].rfind("true,", 0), 0u) << CallsOf(1)[0];
  EXPECT_EQ(CallsOf(1), CallsOf(2));
  // Pushed, not yet run by the page: the next function is not called during its call, but
  // pushed after the others, with their value.
  EXPECT_TRUE(Call("getNtpTime", {servers, Int(2000), Int(1000), page_.MakePageFunction(3)})
                  ->GetBoolValue());
  EXPECT_TRUE(CallsOf(3).empty());
  thread_.RunUntilIdle();
  EXPECT_EQ(CallsOf(3), CallsOf(1));
  // Once the page has run them, a call is answered before it returns.
  page_.context()->NotePageRan(
      static_cast<int64_t>(cefshim::LastPageFunctionCall(page_.context())));
  EXPECT_TRUE(Call("getNtpTime", {servers, Int(2000), Int(1000), page_.MakePageFunction(4)})
                  ->GetBoolValue());
  EXPECT_EQ(CallsOf(4).size(), 1u);
  order.clear();
  for (const auto& invocation : page_.invocations().invocations())
    order.push_back(invocation.function_id);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST(TimeBridgeOrder, RunsInNetworkNamespace) {
  const std::string unavailable = testsupport::NetNamespaceUnavailable();
  if (!unavailable.empty())
    GTEST_SKIP() << unavailable;
  std::string output;
  const int status = testsupport::RunSelfInNetNamespace(
      "TimeBridgeTest.DISABLED_CallsAreAnsweredInCallOrderOnceTheTimeIsKnown", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
