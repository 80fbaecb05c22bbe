// Shared pieces of the update tests: a PQ::UpdateCallBack that records its calls, and a
// fixture with a temporary HOME, a program folder holding config.json and the update
// worker, the loopback update service and the driver's log.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ceflib/common/browser/update_callback.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

// Upper bound of waits on the worker and the driver; each returns as soon as it can.
constexpr int kUpdateWaitMs = 20000;

// Calls as text: "onNewVersion(3.4.0|notes|silent)", "onDownloadProgress(1000,10,5)".
class RecordingUpdateCallback : public PQ::UpdateCallBack {
 public:
  void onNewVersion(const std::string& version,
                    const std::string& msg,
                    const std::string& strategy) override;
  void onVersionLatest(bool manual, const std::string& version, const std::string& msg) override;
  void onMsgError(const std::string& msg) override;
  void onUpdateError(const std::string& msg) override;
  void onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) override;
  void onDownloadResult(const std::string& rst, const std::string& error) override;
  void onInstallProgress(int64_t step) override;
  void onInstallResult(const std::string& rst, const std::string& error) override;
  void onWorkerInited() override;
  void onExitApp(bool restart, bool reload) override;

  std::vector<std::string> Calls() const;
  bool WaitForCount(size_t count, int timeout_ms) const;
  void Clear();

 private:
  void Add(const std::string& call);
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // config.json: the app, its version, the loopback update service as UpdateHost and as
  // the one test host, plus |members| (",\"key\":value..." or empty).
  void WriteConfig(const std::string& version, const std::string& members = "");
  // The update service's answer to every version check.
  void SetCheckReply(const std::string& body, int status = 200);
  // A full offer with the given flags ("\"force_update\":1" ...).
  static std::string OfferReply(const std::string& flags,
                                const std::string& url = "https://updates.example/p.zip",
                                const std::string& md5 = std::string(32, 'a'),
                                int code = 0);

  // Whether the log holds the line "PatchRunner <text>" (since |from|, a LogSize()).
  bool Logged(const std::string& text, size_t from = 0) const;
  bool WaitLogged(const std::string& text, int timeout_ms, size_t from = 0) const;
  size_t LogSize() const;
  // Lines of the driver's log since |from|, without their time stamps.
  std::vector<std::string> LogLines(size_t from = 0) const;

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
  std::string program_dir_;
};

using testsupport::PollUntil;
