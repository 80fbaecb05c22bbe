// The receive side of the worker channel: every event the worker can send, well-formed or
// not, and what reaches the callback and the worker. The worker runs in scripted mode.
#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>

#include "pc-update/patchagent.h"
#include "pc-update/tests/agent_harness.h"
#include "platform/upkeep_wire/worker_message.h"

namespace {

const char kProgress[] = "{\"total\":\"10\",\"now\":\"5\",\"speed\":\"1\"}";

}  // namespace

TEST_F(AgentTest, EventsReachTheCallbackAsTheTableSays) {
  const std::string agent = std::to_string(getpid());
  // One script: each message with the callback it must cause, in order. The last one (a
  // progress event without text) also makes the agent send the exit command.
  struct Case {
    std::string step;
    AgentEvent expected;
  };
  const std::vector<Case> cases = {
      {"{\"code\":18}", {EVENT_WORKER_INITED, ""}},
      {"{\"code\":8,\"text\":" + Quote(kProgress) + "}", {EVENT_DOWNLOAD_PROGRESS, kProgress}},
      {"{\"code\":9,\"text\":\"{\\\"result\\\":\\\"SUCCESS\\\",\\\"msg\\\":\\\"\\\"}\"}",
       {EVENT_DOWNLOAD_RESULT, "{\"result\":\"SUCCESS\",\"msg\":\"\"}"}},
      {"{\"code\":10,\"text\":\"{\\\"step\\\":\\\"40\\\"}\"}",
       {EVENT_INSTALL_PROGRESS, "{\"step\":\"40\"}"}},
      {"{\"code\":11,\"text\":\"{\\\"total\\\":1}\"}", {EVENT_INSTALL_RESULT, "{\"total\":1}"}},
      {"{\"code\":12,\"text\":\"ignored\"}", {EVENT_APP_RESTART, ""}},
      {"{\"code\":13}", {EVENT_APP_RELOAD, ""}},
      {"{\"code\":16,\"kind\":0}", {EVENT_APP_EXIT, ""}},
      {"{\"code\":15,\"text\":\"worker log line\"}", {EVENT_SDK_LOG, "worker log line"}},
      {"{\"code\":15,\"kind\":0}", {EVENT_SDK_LOG, "_OnWorkerLog Object Type Error: 0"}},
      {"{\"code\":17,\"kind\":0,\"text\":\"disk full\"}", {EVENT_UPDATE_ERROR, "disk full"}},
      {"{\"code\":8,\"size\":100}", {EVENT_SDK_LOG, "message size error"}},
      {"{\"code\":8,\"dest\":0,\"text\":\"x\"}",
       {EVENT_SDK_LOG, "message is not for this process"}},
      {"{\"code\":99,\"text\":\"unknown\"}", {-1, ""}},
      {"{\"code\":19,\"sender\":1}", {-1, ""}},
      {"{\"code\":18,\"sender\":1}", {EVENT_SDK_LOG, "worker hello from unknown process 1"}},
      {"{\"code\":14}", {-1, ""}},
      {"{\"code\":10,\"kind\":3,\"text\":\"x\"}",
       {EVENT_SDK_LOG, "_OnInstallProgress Object Type Error: 3"}},
      {"{\"code\":18}", {EVENT_WORKER_INITED, ""}},
      {"{\"code\":8,\"kind\":0}", {EVENT_SDK_LOG, "_OnDownloadProgress Object Type Error: 0"}},
  };
  std::string script = "[";
  std::vector<AgentEvent> expected;
  for (const Case& c : cases) {
    script += (script.size() > 1 ? "," : "") + c.step;
    if (c.expected.code >= 0)
      expected.push_back(c.expected);
  }
  script += "]";
  env_.Set("PATCHRUNNER_SCRIPT", script);
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(events_.WaitUntil(
      [&](const std::vector<AgentEvent>& got) { return got.size() >= expected.size(); }, kWaitMs));
  EXPECT_EQ(events_.Events(), expected);

  // The heartbeat was answered with command 14; the foreign hello and gone did not touch
  // the worker; the progress event without text made the agent send exit (16).
  LoggedCommand heartbeat;
  ASSERT_TRUE(WaitForCommand(14, kWaitMs, &heartbeat));
  EXPECT_EQ(heartbeat.kind, 0u);
  EXPECT_EQ(heartbeat.length, 0u);
  ASSERT_TRUE(WaitForCommand(16, kWaitMs));
  std::vector<unsigned> codes;
  for (const LoggedCommand& c : Commands())
    codes.push_back(c.code);
  EXPECT_EQ(codes, (std::vector<unsigned>{14, 16}));  // nothing after the log error
  EXPECT_TRUE(WaitNotWorking(kWaitMs));
}

TEST_F(AgentTest, HeartbeatWithoutWorkerIsReported) {
  env_.Set("PATCHRUNNER_SCRIPT", "[{\"exit\":0}]");
  ASSERT_EQ(Init(), 0);
  ASSERT_TRUE(WaitNotWorking(kWaitMs));
  // Anyone of this user can still write the queue; the agent answers nobody.
  boost::interprocess::message_queue queue(boost::interprocess::open_only,
                                           (identity_ + "_recv").c_str());
  WorkerMessage message = MakeWorkerMessage(static_cast<uint32_t>(getpid()), 1, kEventHeartbeat);
  queue.send(&message, sizeof(message), 0);
  AgentEvent got;
  ASSERT_TRUE(events_.WaitForCode(EVENT_SDK_LOG, kWaitMs, &got));
  EXPECT_EQ(got.text, "heart beat stop worker not working");
}

TEST(WorkerMessageTest, TextIsCutToTheRecord) {
  struct Case {
    size_t length;
    uint32_t payload_length;
  } cases[] = {{0, 1}, {10, 11}, {4094, 4095}, {4095, 4095}, {5000, 4095}};
  for (const Case& c : cases) {
    std::string text(c.length, 'a');
    WorkerMessage message = MakeWorkerMessage(1, 2, 4);
    SetWorkerMessageText(&message, text.data(), text.size());
    EXPECT_EQ(message.payload_kind, kPayloadText);
    EXPECT_EQ(message.payload_length, c.payload_length) << c.length;
    EXPECT_EQ(WorkerMessageText(message).size(), std::min<size_t>(c.length, 4095));
  }
  // A text area without NUL is read within its 4096 bytes.
  WorkerMessage full = MakeWorkerMessage(1, 2, 15);
  std::memset(full.text, 'b', sizeof(full.text));
  EXPECT_EQ(WorkerMessageText(full).size(), 4096u);
}
