// A whole update through the agent and the real worker: download from the loopback HTTP
// server, digest check, unpacking into the launcher's back version folder and the
// restart request.
#include <sys/stat.h>

#include "base/girder/md5_hasher.h"
#include "pc-update/patchagent.h"
#include "pc-update/tests/agent_harness.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/zip_builder.h"

namespace {

// The config takes the digest as hex text, so it is computed here over the very bytes the server
// will send.
std::string Md5Of(const std::string& bytes) {
  Md5Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.HexDigest();
}

// SetUp leaves a good package on the server and its matching digest in config_. A test that wants
// a failure changes config_ or the server's reply before StartAgent, so that the agent and worker
// start with the change in place.
class UpdateFlowTest : public AgentTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    env_.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
    // Plays the running version. The install has to land in the sibling folder new and leave this
    // file alone.
    dir_.WriteFile("install/main/current/Tutorly_Vararor", "#!/bin/sh\n");
    const std::string zip = dir_.Path("made.zip");
    // An executable script, a plain file, a folder entry and a nested file of 300000 bytes, so
    // that modes, folders and a larger body are all put through the unpacking.
    ASSERT_TRUE(WriteZip(zip, {{"Tutorly_Vararor", "#!/bin/sh\necho new\n", 0755},
                               {"config.json", "{\"app\":\"Tutorly_Vararor\"}", 0644},
                               {"pages/", "", 0755},
                               {"pages/index.html", std::string(300000, 'p'), 0644}}));
    // Reading the archive back makes the reply, the digest and the expected size come from the
    // same bytes.
    package_ = testsupport::ReadFile(zip);
    testsupport::Reply reply;
    reply.body = package_;
    server_.SetReply("/package.zip", reply);
    config_["download_url"] = Quote(server_.Url("/package.zip"));
    config_["download_md5"] = Quote(Md5Of(package_));
  }

  // Starts the agent and waits for the worker's hello.
  void StartAgent() {
    // Init returning 0 only says the worker was launched; its hello arrives later over the queue.
    // A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(Init(), 0);
    ASSERT_TRUE(events_.WaitForCode(EVENT_WORKER_INITED, kWaitMs));
  }

  // EXPECT is used because ASSERT cannot return from a function with a value. After a timeout the
  // text is still empty, so the caller's comparison fails as well.
  AgentEvent WaitResult(int code) {
    AgentEvent got{-1, ""};
    EXPECT_TRUE(events_.WaitForCode(code, kWaitMs, &got)) << code;
    return got;
  }

  std::string State() const {
    return testsupport::ReadFile(dir_.Path("install/launcherConfig.json"));
  }

  testsupport::LoopbackHttpServer server_;
  std::string package_;
};

}  // namespace

TEST_F(UpdateFlowTest, DownloadsChecksUnpacksAndAsksForRestart) {
  StartAgent();
  // A 0 here is no proof that a download began, since the agent also returns 0 when no worker
  // runs. The outcome is read from the result event.
  ASSERT_EQ(ExcuteWork(10, nullptr), 0);
  EXPECT_EQ(WaitResult(EVENT_DOWNLOAD_RESULT).text, "{\"result\":\"SUCCESS\",\"msg\":\"\"}");
  std::vector<AgentEvent> progress = events_.WithCode(EVENT_DOWNLOAD_PROGRESS);
  ASSERT_FALSE(progress.empty());
  const std::string size = std::to_string(package_.size());
  // rfind with position 0 is a starts-with check. For a package of 1234 bytes the last progress
  // must begin with total 1234 and now 1234; the speed varies from run to run and is left out.
  EXPECT_EQ(progress.back().text.rfind(
                "{\"total\":\"" + size + "\",\"now\":\"" + size + "\",\"speed\":\"", 0),
            0u)
      << progress.back().text;
  EXPECT_EQ(server_.RequestCount(), 1u);

  // Type 15 installs and then runs the new version, which is why a restart event is expected after
  // the result.
  ASSERT_EQ(ExcuteWork(15, nullptr), 0);
  EXPECT_EQ(WaitResult(EVENT_INSTALL_RESULT).text, "{\"result\":\"SUCCESS\",\"msg\":\"\"}");
  EXPECT_TRUE(events_.WaitForCode(EVENT_APP_RESTART, kWaitMs));
  std::vector<AgentEvent> steps = events_.WithCode(EVENT_INSTALL_PROGRESS);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().text, "{\"step\":\"100\"}");

  EXPECT_EQ(testsupport::ReadFile(dir_.Path("install/main/new/Tutorly_Vararor")),
            "#!/bin/sh\necho new\n");
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("install/main/new/pages/index.html")).size(), 300000u);
  struct stat st;
  ASSERT_EQ(stat(dir_.Path("install/main/new/Tutorly_Vararor").c_str(), &st), 0);
  // The mask drops the file type bits. 0755 is the mode stored in the archive; without its execute
  // bits the new version could not be started.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The running version is untouched; the launcher will start the new one next time.
  EXPECT_EQ(testsupport::ReadFile(dir_.Path("install/main/current/Tutorly_Vararor")),
            "#!/bin/sh\n");
  // The two folders have changed roles: new is now the current path and the old current is the one
  // to fall back to.
  EXPECT_EQ(State(),
            "{\"appname\":\"/Tutorly_Vararor\",\"midpath\":\"/main\",\"curpath\":\"/new\","
            "\"backpath\":\"/current\"}");
}

TEST_F(UpdateFlowTest, DownloadFailuresAreReported) {
  struct Case {
    const char* name;
    std::function<void(UpdateFlowTest*)> prepare;
    std::string result;
  };
  const Case cases[] = {
      {"digest mismatch",
       [](UpdateFlowTest* t) { t->config_["download_md5"] = Quote(std::string(32, '0')); },
       "{\"result\":\"FAILED\",\"msg\":\"md5 mismatch\"}"},
      {"not found",
       [](UpdateFlowTest* t) { t->config_["download_url"] = Quote(t->server_.Url("/missing")); },
       "{\"result\":\"FAILED\",\"msg\":\"The requested URL returned error: 404\"}"},
      {"plain http to another host",
       [](UpdateFlowTest* t) {
         t->config_["download_url"] = Quote("http://localhost:1/package.zip");
       },
       "{\"result\":\"FAILED\",\"msg\":\"download address refused: "
       "http://localhost:1/package.zip\"}"},
  };
  testsupport::Reply missing;
  missing.status = 404;
  server_.SetReply("/missing", missing);
  for (const Case& c : cases) {
    // Each case changes config_, so the good values are put back at the end of the round and the
    // cases stay independent.
    auto saved = config_;
    c.prepare(this);
    StartAgent();
    ASSERT_EQ(ExcuteWork(10, nullptr), 0);
    EXPECT_EQ(WaitResult(EVENT_DOWNLOAD_RESULT).text, c.result) << c.name;
    // Nothing verified, so nothing is installed.
    ASSERT_EQ(ExcuteWork(13, nullptr), 0);
    EXPECT_EQ(WaitResult(EVENT_INSTALL_RESULT).text,
              "{\"result\":\"FAILED\",\"msg\":\"no verified package\"}")
        << c.name;
    EXPECT_FALSE(testsupport::ReadFile(dir_.Path("install/main/new/Tutorly_Vararor")).size());
    // The next round needs a fresh agent, because Init on one that is already initialised returns
    // 0 without reading the new config. GoogleTest calls TearDown once more after the test body,
    // so it has to bear repeated calls.
    TearDown();
    // Events left from this round would satisfy the next round's waits at once.
    events_.Clear();
    std::remove(command_log_.c_str());
    config_ = saved;
  }
}

TEST_F(UpdateFlowTest, StopDownloadCancels) {
  testsupport::Reply hang;
  hang.hang = true;
  server_.SetReply("/package.zip", hang);
  StartAgent();
  ASSERT_EQ(ExcuteWork(10, nullptr), 0);
  // The stop is sent only once the server has seen the request, so it meets a download that is
  // really under way.
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));
  ASSERT_EQ(ExcuteWork(11, nullptr), 0);
  EXPECT_EQ(WaitResult(EVENT_DOWNLOAD_RESULT).text,
            "{\"result\":\"CANCEL\",\"msg\":\"download cancelled\"}");
}

TEST_F(UpdateFlowTest, PackageThatEscapesIsRefused) {
  const std::string zip = dir_.Path("evil.zip");
  ASSERT_TRUE(WriteZip(zip, {{"Tutorly_Vararor", "x", 0755}, {"../../outside", "x", 0644}}));
  package_ = testsupport::ReadFile(zip);
  testsupport::Reply reply;
  reply.body = package_;
  server_.SetReply("/package.zip", reply);
  // The digest matches the bad archive, so the download succeeds and the refusal can come only
  // from the unpacking.
  config_["download_md5"] = Quote(Md5Of(package_));
  StartAgent();
  ASSERT_EQ(ExcuteWork(10, nullptr), 0);
  ASSERT_EQ(WaitResult(EVENT_DOWNLOAD_RESULT).text, "{\"result\":\"SUCCESS\",\"msg\":\"\"}");
  ASSERT_EQ(ExcuteWork(13, nullptr), 0);
  EXPECT_EQ(WaitResult(EVENT_INSTALL_RESULT).text,
            "{\"result\":\"FAILED\",\"msg\":\"unsafe entry refused: ../../outside\"}");
  EXPECT_TRUE(testsupport::ReadFile(dir_.Path("outside")).empty());
  // Proving that no exit event comes costs the whole wait, so it is kept to 200 ms.
  EXPECT_FALSE(events_.WaitForCode(EVENT_APP_EXIT, 200));
  EXPECT_TRUE(State().empty());
}

TEST_F(UpdateFlowTest, WorkerHeartbeatsAreAnswered) {
  StartAgent();
  LoggedCommand answer;
  // No work is requested in this test, so a logged 14 can only be the agent's own answer to a
  // heartbeat.
  ASSERT_TRUE(WaitForCommand(14, kWaitMs, &answer));
  EXPECT_EQ(answer.sender, static_cast<unsigned>(getpid()));
  // Heartbeats never reach the callback.
  for (const AgentEvent& e : events_.Events())
    EXPECT_NE(e.code, 14);
}
