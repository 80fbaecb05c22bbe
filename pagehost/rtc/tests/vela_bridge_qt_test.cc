// The live class in the real pagehost under a real page (pcb_host, Xvfb) beside vela-peer
// processes in a room name space of this test alone.
#include <gtest/gtest.h>

#include <string>

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/poll.h"

namespace {

class VelaBridgeQtTest : public PcbPageTest {
 protected:
  bool WaitTitle(const std::string& title, int timeout_ms) {
    return testsupport::PollUntil(
        [&] { return Record().find("\"title\":\"" + title + "\"") != std::string::npos; },
        timeout_ms);
  }
  velatest::EngineEnv engine_env_;
};

TEST_F(VelaBridgeQtTest, ClassWithPeersEndsWithThePage) {
  VELA_SKIP_WITHOUT_SHM(1);
  velatest::Peer teacher(
      {"--channel", "cls", "--uid", "teacher", "--env", "2", "--script", "join;wait 600"});
  ASSERT_TRUE(teacher.started());
  ASSERT_TRUE(teacher.WaitOutput("step join -> 0", 20000)) << teacher.Output();
  const pid_t host = StartPage("rtc/live_class.html", {"--timeout-s=120"});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(WaitTitle("JOINED", 90000)) << Record();
  EXPECT_TRUE(teacher.WaitOutput("OnUserJoined uid=student", 20000)) << teacher.Output();
  teacher.Kill();

  ASSERT_TRUE(WaitTitle("REJOINED", 60000)) << Record();
  // The new teacher leaves by itself once the page has gone.
  velatest::Peer second(
      {"--channel", "cls", "--uid", "teacher", "--env", "2", "--script", "join;wait 20;leave"});
  ASSERT_TRUE(second.started());
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Record();
  // The reload released the page's context, which stopped its engine.
  EXPECT_TRUE(second.WaitOutput("OnUserOffline uid=student reason=0", 30000)) << second.Output();
  EXPECT_EQ(second.Wait(60000), 0) << second.Output();
  EXPECT_EQ(velatest::RoomsInNamespace(), 0);
}

}  // namespace
