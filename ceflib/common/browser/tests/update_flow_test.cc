// The page's update callback and the whole page update flow: check, start, the worker's
// hello, download from the loopback server, digest check, install and the exit request,
// seen as the "msg_updateInfo" messages a page receives and one close request to the host
// on the UI thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/girder/md5_hasher.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/browser/tests/update_test_env.h"
#include "ceflib/common/browser/update/update_callback_impl.h"
#include "ceflib/common/browser/update/update_driver.h"
#include "ceflib/common/constants.h"
#include "platform/cefshim/testing/fake_browser.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "tests/support/zip_builder.h"

namespace {

using cefshim::fakes::FakeBrowser;
using cefshim::fakes::FakeFrame;

// A page whose main frame records the update messages, from whichever thread sends them.
class PageFrame : public FakeFrame {
 public:
  explicit PageFrame(FakeBrowser* browser) : FakeFrame(browser, 1, true) {}
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target == PID_RENDERER && message->GetName().ToString() == constants::kMsgUpdateInfo)
      infos_.push_back(message->GetArgumentList()->GetString(0).ToString());
  }
  std::vector<std::string> infos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return infos_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> infos_;
};

class PageBrowser : public FakeBrowser {
 public:
  explicit PageBrowser(int id) : FakeBrowser(id, nullptr, false), frame_(new PageFrame(this)) {}
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_; }
  std::vector<std::string> infos() const { return frame_->infos(); }

 private:
  CefRefPtr<PageFrame> frame_;
};

class HostDelegate : public CefBrowserDelegate {
 public:
  void OnCloseAppRequest() override {
    closes++;
    on_ui_thread = CefCurrentlyOn(TID_UI);
  }
  int closes = 0;
  bool on_ui_thread = false;
};

// The event names of the messages, consecutive repeats folded into one.
std::vector<std::string> EventNames(const std::vector<std::string>& infos) {
  std::vector<std::string> names;
  for (const std::string& info : infos) {
    std::string name = info.substr(2, info.find('"', 2) - 2);
    if (names.empty() || names.back() != name)
      names.push_back(name);
  }
  return names;
}

class UpdateCallbackTest : public UpdateTest {
 protected:
  void TearDown() override {
    PageCore_UpdateRelease();
    PageCore_ReInit();
    UpdateDriver::SetExePathForTesting("");
  }
  cefshim::fakes::FakeThreads threads_;
};

TEST_F(UpdateCallbackTest, EventsBecomePageMessages) {
  CefRefPtr<client::UpdateCallbackImpl> callback = new client::UpdateCallbackImpl();
  ASSERT_TRUE(callback->IsRegistered());
  CefRefPtr<PageBrowser> page = new PageBrowser(7);
  HostDelegate host;
  callback->SetBrowser(page, &host);

  callback->onNewVersion("3.4.0", "notes", "promot");
  callback->onDownloadProgress(5000000000LL, 10, 5);
  callback->onDownloadResult("FAILED", "disk full");
  callback->onInstallProgress(40);
  callback->onInstallResult("SUCCESS", "");
  callback->onMsgError("m");
  callback->onVersionLatest(true, "3.3.0", "");
  EXPECT_EQ(page->infos(),
            (std::vector<std::string>{
                R"({"onNewVersion":{"msg":"notes","strategy":"promot","version":"3.4.0"}})",
                R"({"onDownloadProgress":{"speed":5,"totalSize":705032704,"transSize":10}})",
                R"({"onUpdateError":{"error":"disk full"}})",
                R"({"onInstallProgress":{"step":40}})",
                R"({"onInstallResult":{"error":"","result":"SUCCESS"}})",
                R"({"onMsgError":{"error":"m"}})",
                R"({"onVersionLatest":{"manual":true,"msg":"","version":"3.3.0"}})",
            }));
  // The exit that follows a latest version is refused: the agent was never started.
  EXPECT_TRUE(WaitLogged("exit_update: update not inited", kUpdateWaitMs));

  // The close request reaches the host on the UI thread, and only while its view lives.
  callback->onExitApp(true, false);
  EXPECT_EQ(host.closes, 0);
  threads_.RunUntilIdle();
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(host.on_ui_thread);
  callback->onExitApp(false, false);
  callback->ReleaseDelegate();
  threads_.RunUntilIdle();
  EXPECT_EQ(host.closes, 1);

  // After a cancel no page hears anything.
  callback->CancelUpdate();
  callback->onMsgError("late");
  EXPECT_EQ(page->infos().size(), 7u);
}

TEST_F(UpdateCallbackTest, OnlyTheRegisteredCallbackReleasesTheDriver) {
  CefRefPtr<client::UpdateCallbackImpl> main_page = new client::UpdateCallbackImpl();
  ASSERT_TRUE(main_page->IsRegistered());
  {
    CefRefPtr<client::UpdateCallbackImpl> popup = new client::UpdateCallbackImpl();
    EXPECT_FALSE(popup->IsRegistered());
  }
  // The second view's object is gone; the main page's updates still run.
  EXPECT_TRUE(UpdateDriver::getInstance().IsInited());
  EXPECT_EQ(UpdateDriver::getInstance().GetCallback(), main_page.get());
  main_page = nullptr;
  EXPECT_FALSE(UpdateDriver::getInstance().IsInited());
}

// Each window's view keeps its own callback. When the window that registered first goes
// away, the window that stays still gets its version checks run and answered, whether its
// callback was made before that window went or after.
TEST_F(UpdateCallbackTest, ChecksStillAnsweredAfterTheRegisteredWindowWent) {
  SetCheckReply(OfferReply("\"force_update\":0"));
  const std::string offer =
      R"({"onNewVersion":{"msg":"notes","strategy":"promot","version":"3.4.0"}})";
  HostDelegate host;
  struct Case {
    const char* what;
    bool made_before_popup_went;
  };
  for (const Case& c : {Case{"made while the pop-up was registered", true},
                        Case{"made after the pop-up went", false}}) {
    SCOPED_TRACE(c.what);
    CefRefPtr<PageBrowser> popup_page = new PageBrowser(2);
    CefRefPtr<client::UpdateCallbackImpl> popup = new client::UpdateCallbackImpl();
    ASSERT_TRUE(popup->IsRegistered());
    popup->SetBrowser(popup_page, &host);
    popup->CheckNewVersion(false);
    ASSERT_TRUE(PollUntil([&] { return !popup_page->infos().empty(); }, kUpdateWaitMs));
    EXPECT_EQ(popup_page->infos().front(), offer);

    CefRefPtr<PageBrowser> main_page = new PageBrowser(1);
    CefRefPtr<client::UpdateCallbackImpl> main;
    if (c.made_before_popup_went)
      main = new client::UpdateCallbackImpl();
    popup->ReleaseDelegate();
    popup = nullptr;  // the pop-up window closed
    if (!main)
      main = new client::UpdateCallbackImpl();
    main->SetBrowser(main_page, &host);
    // The page asks, and later asks again: each check is answered.
    for (size_t asked = 1; asked <= 2; ++asked) {
      main->CheckNewVersion(true);
      EXPECT_TRUE(PollUntil([&] { return main_page->infos().size() >= asked; }, kUpdateWaitMs));
    }
    EXPECT_EQ(main_page->infos(), (std::vector<std::string>{offer, offer}));
    EXPECT_EQ(popup_page->infos().size(), 1u);
    EXPECT_TRUE(main->IsRegistered());
    main->ReleaseDelegate();
    main = nullptr;
    EXPECT_FALSE(UpdateDriver::getInstance().IsInited());
  }
}

std::string Md5Of(const std::string& bytes) {
  Md5Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.HexDigest();
}

TEST_F(UpdateCallbackTest, WholePageFlowFromCheckToExit) {
  // The running program in an install tree of its own, and the package the service offers.
  const std::string exe = home_.dir().WriteFile("install/main/current/Tutorly_Vararor", "old");
  UpdateDriver::SetExePathForTesting(exe);
  const std::string zip = home_.dir().Path("made.zip");
  ASSERT_TRUE(WriteZip(zip, {{"Tutorly_Vararor", "#!/bin/sh\necho new\n", 0755},
                             {"pages/index.html", std::string(200000, 'p'), 0644}}));
  testsupport::Reply package;
  package.body = testsupport::ReadFile(zip);
  server_.SetReply("/package.zip", package);
  SetCheckReply(OfferReply("\"force_update\":0", server_.Url("/package.zip"), Md5Of(package.body)));

  CefRefPtr<client::UpdateCallbackImpl> callback = new client::UpdateCallbackImpl();
  ASSERT_TRUE(callback->IsRegistered());
  CefRefPtr<PageBrowser> page = new PageBrowser(3);
  HostDelegate host;
  callback->SetBrowser(page, &host);

  callback->CheckNewVersion(false);
  ASSERT_TRUE(PollUntil([&] { return !page->infos().empty(); }, kUpdateWaitMs));
  // The page answers the offer by starting the update; the rest follows by itself.
  callback->StartUpdate(false);
  ASSERT_TRUE(PollUntil(
      [&] {
        threads_.RunUntilIdle();
        return host.closes > 0;
      },
      kUpdateWaitMs * 2));
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(host.on_ui_thread);

  const std::vector<std::string> infos = page->infos();
  EXPECT_EQ(EventNames(infos),
            (std::vector<std::string>{"onNewVersion", "onDownloadProgress", "onDownloadResult",
                                      "onInstallProgress", "onInstallResult"}));
  EXPECT_EQ(infos.front(),
            R"({"onNewVersion":{"msg":"notes","strategy":"promot","version":"3.4.0"}})");
  EXPECT_NE(std::find(infos.begin(), infos.end(),
                      R"({"onDownloadResult":{"error":"","result":"SUCCESS"}})"),
            infos.end());
  EXPECT_EQ(infos.back(), R"({"onInstallResult":{"error":"","result":"SUCCESS"}})");
  // The worker installed the new version next to the running one.
  EXPECT_EQ(testsupport::ReadFile(home_.dir().Path("install/main/new/Tutorly_Vararor")),
            "#!/bin/sh\necho new\n");
  EXPECT_EQ(testsupport::ReadFile(exe), "old");
  EXPECT_EQ(server_.RequestCount(), 2u);  // the check and the one download
  callback = nullptr;
  EXPECT_FALSE(UpdateDriver::getInstance().IsInited());
}

}  // namespace
