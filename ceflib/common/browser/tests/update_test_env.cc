/*
 * Turns driver events into lines of text that tests can compare, and sets up the folder,
 * configuration, server and log that an update run needs. Callbacks may come from the driver's
 * worker thread, so they pass through one locked list on which the test thread can wait. The
 * fixture writes config.json to point at the loopback server, and the log helpers read the log
 * file afresh on each call. A test usually takes LogSize() first, issues a command and then looks
 * only at lines after that mark.
 */
#include "ceflib/common/browser/tests/update_test_env.h"

#include <chrono>
#include <sstream>

#include "base/os/private_files.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/files.h"

namespace {

std::string Flag(bool value) {
  return value ? "1" : "0";
}

}  // namespace

void RecordingUpdateCallback::Add(const std::string& call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // Notifying after the lock is released lets a woken waiter take the mutex without blocking on
  // this thread.
  changed_.notify_all();
}

void RecordingUpdateCallback::onNewVersion(const std::string& version,
                                           const std::string& msg,
                                           const std::string& strategy) {
  // Tests compare these strings whole, so the bars and their order are part of the expected
  // values.
  Add("onNewVersion(" + version + "|" + msg + "|" + strategy + ")");
}
void RecordingUpdateCallback::onVersionLatest(bool manual,
                                              const std::string& version,
                                              const std::string& msg) {
  Add("onVersionLatest(" + Flag(manual) + "|" + version + "|" + msg + ")");
}
void RecordingUpdateCallback::onMsgError(const std::string& msg) {
  Add("onMsgError(" + msg + ")");
}
void RecordingUpdateCallback::onUpdateError(const std::string& msg) {
  Add("onUpdateError(" + msg + ")");
}
void RecordingUpdateCallback::onDownloadProgress(int64_t total, int64_t now, int64_t speed) {
  Add("onDownloadProgress(" + std::to_string(total) + "," + std::to_string(now) + "," +
      std::to_string(speed) + ")");
}
void RecordingUpdateCallback::onDownloadResult(const std::string& rst, const std::string& error) {
  Add("onDownloadResult(" + rst + "|" + error + ")");
}
void RecordingUpdateCallback::onInstallProgress(int64_t step) {
  Add("onInstallProgress(" + std::to_string(step) + ")");
}
void RecordingUpdateCallback::onInstallResult(const std::string& rst, const std::string& error) {
  Add("onInstallResult(" + rst + "|" + error + ")");
}
void RecordingUpdateCallback::onWorkerInited() {
  Add("onWorkerInited()");
}
void RecordingUpdateCallback::onExitApp(bool restart, bool reload) {
  Add("onExitApp(" + Flag(restart) + "," + Flag(reload) + ")");
}

std::vector<std::string> RecordingUpdateCallback::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can inspect it while further calls come in.
  return calls_;
}

bool RecordingUpdateCallback::WaitForCount(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Succeeds at once if enough calls are already there and returns false on timeout. More calls
  // than count also pass, so tests compare the full list afterwards.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return calls_.size() >= count; });
}

void RecordingUpdateCallback::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// The order matters: the program folder must be set before the config is written and loaded, and
// the server must run before WriteConfig puts its base URL into the file.
void UpdateTest::SetUp() {
  program_dir_ = home_.dir().MakeDir("prog");
  env_.Set("PLAT_PROGRAM_DIR", program_dir_);
  // A script left in the environment would otherwise feed events to workers in tests that set
  // none.
  env_.Unset("PATCHRUNNER_SCRIPT");
  env_.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  int error = 0;
  plat::CopyFileReplacing(std::string(bin ? bin : ".") + "/patchrunner",
                          program_dir_ + "/patchrunner", 0755, &error);
  ASSERT_TRUE(server_.Start());
  WriteConfig("3.3.0");
  InitLogging("update.log", "", "info");
}

void UpdateTest::WriteConfig(const std::string& version, const std::string& members) {
  home_.dir().WriteFile(
      "prog/config.json",
      "{\"app\":\"Tutorly_Vararor\",\"version\":\"" + version + "\",\"UpdateHost\":\"" +
          server_.BaseUrl() +
          "\",\"tls_insecure_host\":\"127.0.0.1\",\"updateinfo\":{\"aid\":\"77\"}" + members + "}");
  // Reloading makes the new version visible at once, so a test can change it between two checks.
  util::LoadConfig(true);
}

void UpdateTest::SetCheckReply(const std::string& body, int status) {
  testsupport::Reply reply;
  reply.status = status;
  reply.body = body;
  server_.SetReply("/check_version/v6/", reply);
}

std::string UpdateTest::OfferReply(const std::string& flags,
                                   const std::string& url,
                                   const std::string& md5,
                                   int code) {
  // The flags are pasted in as bare JSON members between two commas, so they must not be empty or
  // bring outer commas. The offered 3.4.0 is newer than the 3.3.0 that SetUp configures.
  return "{\"code\":" + std::to_string(code) +
         ",\"message\":\"ok\",\"data\":{\"tip_version_name\":\"3.4.0\",\"whats_new\":\"notes\"," +
         flags + ",\"download_url\":\"" + url + "\",\"md5\":\"" + md5 + "\"}}";
}

size_t UpdateTest::LogSize() const {
  return testsupport::ReadFile(util::GetLogDir() + "update.log").size();
}

std::vector<std::string> UpdateTest::LogLines(size_t from) const {
  std::string text = testsupport::ReadFile(util::GetLogDir() + "update.log");
  // Clamping the mark keeps substr from throwing if the file is shorter than it; the result is
  // then no lines.
  std::istringstream in(text.substr(std::min(from, text.size())));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // "[YYYY-mm-dd HH:MM:SS.mmm] [info] message"
    size_t at = line.find("] [");
    // The first match ends the time stamp, and skipping its three characters leads to the level,
    // whose closing bracket ends the header. "[...] [info] PatchRunner x" yields "PatchRunner x";
    // a line without that header is kept whole.
    size_t end = at == std::string::npos ? std::string::npos : line.find("] ", at + 3);
    lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return lines;
}

bool UpdateTest::Logged(const std::string& text, size_t from) const {
  for (const std::string& line : LogLines(from)) {
    // The whole line must match, so callers pass the text without the prefix and can't search for
    // a fragment.
    if (line == "PatchRunner " + text)
      return true;
  }
  return false;
}

bool UpdateTest::WaitLogged(const std::string& text, int timeout_ms, size_t from) const {
  return PollUntil([&] { return Logged(text, from); }, timeout_ms);
}
