// The renderer application on the engine layer's renderer fakes: mounting per context,
// release by context, the start-up list and the routing of browser messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ceflib/common/config.h"
#include "pagehost/client_app_renderer.h"
#include "pagehost/pagehost_services.h"
#include "testing/renderer_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using cefshim::V8ContextImpl;
using cefshim::fakes::FakeRendererPage;
using cefshim::fakes::InvocationRecorder;
using cefshim::fakes::ScopedRendererThread;

// A child that records the browser messages it is offered.
class MessageChild : public BaseBridge {
 public:
  // The list is borrowed from the fixture, not owned. Children of different frames are given the
  // same one, so it shows the order in which they were offered messages.
  MessageChild(const JSBridge::ChildArgs& args, std::vector<std::string>* seen)
      : BaseBridge(args.context, args.browser), seen_(seen) {}
  bool Execute(const CefString&,
               CefRefPtr<CefV8Value>,
               const CefV8ValueList&,
               CefRefPtr<CefV8Value>&,
               CefString&) override {
    return false;
  }
  int OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                               CefProcessId,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override {
    // Records the name and the id of the frame this child belongs to, such as
    // "msg_update_whatever@5001", so a test can tell which frame's page object was reached.
    seen_->push_back(message->GetName().ToString() + "@" +
                     std::to_string(context()->GetFrame()->GetIdentifier()));
    // Claims every message it is offered, so a false result from Send means that no child was
    // asked.
    handled = true;
    return 0;
  }

 private:
  std::vector<std::string>* seen_;
  IMPLEMENT_BRIDGE_REFCOUNTING(MessageChild);
};

class ClientAppRendererTest : public ::testing::Test {
 protected:
  ClientAppRendererTest() : app_(new client::ClientAppRenderer) {
    // The factory is set through a static call and captures this fixture, so the destructor has to
    // clear it; otherwise a page object made by a later test could write through a dangling
    // pointer.
    JSBridge::SetChildFactory(JSBridge::Child::kUpdate, [this](const JSBridge::ChildArgs& args) {
      return CefRefPtr<BaseBridge>(new MessageChild(args, &seen_));
    });
  }
  ~ClientAppRendererTest() override { JSBridge::ClearFactories(); }

  // A sub-frame of the page with a context of its own.
  CefRefPtr<V8ContextImpl> AddSubFrame(int64_t id) {
    // The new frame hangs below the page's main frame and carries the id the caller chose, which
    // is the id that later shows up in the recorded entries.
    CefRefPtr<cefshim::RendererFrame> frame = page_.browser()->AddFrame(
        id, page_.frame()->GetIdentifier(), false, "child", "https://other.test/");
    return new V8ContextImpl(cefshim::fakes::NextFakeContextId(), page_.browser().get(),
                             frame.get(), recorder_);
  }
  // Plays the engine's callback. The frame is taken from the context itself, so the two cannot
  // disagree.
  void Create(CefRefPtr<V8ContextImpl> context) {
    app_->OnContextCreated(page_.browser(), context->GetFrame(), context);
  }
  void Released(CefRefPtr<V8ContextImpl> context) {
    app_->OnContextReleased(page_.browser(), context->GetFrame(), context);
  }
  // The message is delivered on the main frame whatever the test is about; when a sub-frame's
  // child sees it, that is the application's own routing.
  bool Send(const std::string& name) {
    return app_->OnProcessMessageReceived(page_.browser(), page_.frame(), PID_BROWSER,
                                          CefProcessMessage::Create(name));
  }
  std::string BridgeName(CefRefPtr<V8ContextImpl> context) {
    return context->GetGlobal()->GetValue("PCBridge")->GetValue("bridgeName")->GetStringValue();
  }

  // Members are built in this order and destroyed in reverse, so the temporary home and the
  // renderer thread scope are in place before the page and the application exist, and outlast
  // them.
  testsupport::TempHome home_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  std::shared_ptr<InvocationRecorder> recorder_ = std::make_shared<InvocationRecorder>();
  CefRefPtr<client::ClientAppRenderer> app_;
  std::vector<std::string> seen_;
};

// A list of one item is ignored as a whole: its string does not become the cloud settings. With
// two items, the first is the settings and the second the separation flag.
TEST_F(ClientAppRendererTest, StartupListNeedsTwoItems) {
  CefRefPtr<CefListValue> one = CefListValue::Create();
  one->SetString(0, "{\"a\":1}");
  app_->OnRenderThreadCreated(one);
  EXPECT_EQ(app_->cloud_settings(), "");
  EXPECT_FALSE(IsSeparationProcess());

  CefRefPtr<CefListValue> two = CefListValue::Create();
  two->SetString(0, "{\"a\":1}");
  two->SetBool(1, true);
  app_->OnRenderThreadCreated(two);
  EXPECT_EQ(app_->cloud_settings(), "{\"a\":1}");
  EXPECT_TRUE(IsSeparationProcess());
  // The flag is not part of the fixture, so it is put back for the tests that run after this one
  // in the same process.
  SetSeparationProcess(false);
}

TEST_F(ClientAppRendererTest, EachFrameGetsItsOwnPageObjectAndMessagesReachAll) {
  Create(page_.context());
  CefRefPtr<V8ContextImpl> sub = AddSubFrame(5001);
  Create(sub);
  EXPECT_EQ(app_->page_object_count(), 2u);
  // Names are consecutive numbers, and only the step is checked: if the main frame's object is 7,
  // the sub-frame's must be 8.
  EXPECT_EQ(std::stoi(BridgeName(sub)), std::stoi(BridgeName(page_.context())) + 1);

  EXPECT_TRUE(Send("msg_update_whatever"));
  const std::string main_id = std::to_string(page_.frame()->GetIdentifier());
  // The comparison is ordered, main frame first. The first child sets handled, yet the second is
  // still offered the message.
  EXPECT_EQ(seen_, (std::vector<std::string>{"msg_update_whatever@" + main_id,
                                             "msg_update_whatever@5001"}));
  Released(sub);
  Released(page_.context());
  EXPECT_EQ(app_->page_object_count(), 0u);
}

// The child would claim these messages if it saw them, so both the false result and the empty list
// show that they stop before the page objects.
TEST_F(ClientAppRendererTest, NamedMessagesAreNotOfferedToPageObjects) {
  Create(page_.context());
  for (const char* name :
       {"msg_reload_config", "msg_extension_call_method", "msg_extension_event_data"}) {
    EXPECT_FALSE(Send(name)) << name;
  }
  EXPECT_TRUE(seen_.empty());
  Released(page_.context());
}

TEST_F(ClientAppRendererTest, ReloadConfigReadsTheFileAgain) {
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", program.path());
  program.WriteFile("config.json", R"({"version":"1.0"})");
  util::LoadConfig(true);
  EXPECT_EQ(util::GetConfigVersion(), "1.0");
  // Changing the file alone is not enough; the message is what makes the new version visible. No
  // page object exists here, so the reload does not depend on one.
  program.WriteFile("config.json", R"({"version":"2.0"})");
  Send("msg_reload_config");
  EXPECT_EQ(util::GetConfigVersion(), "2.0");
}

TEST_F(ClientAppRendererTest, ReleaseOfAnOldContextKeepsTheNewPageObject) {
  CefRefPtr<V8ContextImpl> old_context = page_.context();
  Create(old_context);
  // Holding a reference keeps the replaced object alive after the application drops it, so its
  // context can still be examined.
  CefRefPtr<JSBridge> old_bridge = app_->page_object(page_.frame()->GetIdentifier());
  CefRefPtr<V8ContextImpl> new_context = page_.NewContext();
  Create(new_context);
  // The old object was replaced without a release: it is released now, not left live.
  EXPECT_FALSE(old_bridge->context());
  CefRefPtr<JSBridge> new_bridge = app_->page_object(page_.frame()->GetIdentifier());
  // Both contexts belong to the same frame id, so the release has to compare contexts as well;
  // going by the frame alone would remove the new object.
  Released(old_context);  // late: must not touch the new one
  ASSERT_TRUE(app_->page_object(page_.frame()->GetIdentifier()));
  EXPECT_TRUE(new_bridge->context());
  Released(new_context);
  EXPECT_FALSE(app_->page_object(page_.frame()->GetIdentifier()));
  EXPECT_FALSE(new_bridge->context());
}

TEST_F(ClientAppRendererTest, ReleaseOfAnUnknownFrameDoesNothing) {
  Create(page_.context());
  CefRefPtr<V8ContextImpl> sub = AddSubFrame(6001);
  // This context was never announced through Create, so the main frame's object must remain the
  // only one.
  Released(sub);
  EXPECT_EQ(app_->page_object_count(), 1u);
  Released(page_.context());
}

TEST_F(ClientAppRendererTest, ReloadReleasesListenersBeforeTheNewObject) {
  Create(page_.context());
  CefRefPtr<JSBridge> first = app_->page_object(page_.frame()->GetIdentifier());
  // Keeps the old context alive once the page lets go of it, because the release callback still
  // needs it.
  CefRefPtr<V8ContextImpl> old_context = page_.context();
  page_.ReleaseContext();
  Released(old_context);
  EXPECT_FALSE(first->context());
  CefRefPtr<V8ContextImpl> fresh = page_.NewContext();
  Create(fresh);
  EXPECT_TRUE(app_->page_object(page_.frame()->GetIdentifier())->context()->IsSame(fresh.get()));
  Released(fresh);
}

}  // namespace
