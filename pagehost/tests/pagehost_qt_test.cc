// The real pagehost under a real page: pcb_host (tests/support) runs the browser side and
// records the messages; each test starts it on one page of tests/e2e/pages/pagehost.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pagehost/tests/pcb_page_test.h"
#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// The state letter of |pid| ('R', 'S', 'Z', ...); 0 once the process is gone.
char StateOf(pid_t pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool Ended(pid_t pid) {
  const char state = StateOf(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The sockets and pipes |pid| holds on descriptors above the standard three.
std::set<std::string> SocketsAndPipes(pid_t pid) {
  std::set<std::string> held;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : List(folder)) {
    if (std::atoi(fd.c_str()) <= 2)
      continue;
    char target[256];
    const ssize_t n = readlink((folder + "/" + fd).c_str(), target, sizeof(target) - 1);
    if (n <= 0)
      continue;
    const std::string what(target, static_cast<size_t>(n));
    if (what.rfind("socket:", 0) == 0 || what.rfind("pipe:", 0) == 0)
      held.insert(what);
  }
  return held;
}

// Polls |done| every 50 ms until it holds or |limit| has passed.
template <typename Done>
bool WaitFor(Done done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

using PagehostQtTest = PcbPageTest;

TEST_F(PagehostQtTest, FramesAndReloadNumberTheirPageObjects) {
  EXPECT_EQ(RunPage("bridge_name.html"), 0) << Record();
}

TEST_F(PagehostQtTest, WindowCloseReachesTheBrowserAsAMessage) {
  ASSERT_EQ(RunPage("window_close.html"), 0) << Record();
  EXPECT_NE(Record().find(R"({"from":"page","name":"msg_js_window_close","args":[]})"),
            std::string::npos)
      << Record();
}

TEST_F(PagehostQtTest, ReloadEndsTheGesturesOfTheBrowsersSeparateProcess) {
  // With the separate process in the browser, the AI object's requests take the browser's
  // relay. The page turns gestures on and reloads: its page object's release must tell the
  // extension to end them, or the extension goes on detecting hands for a page that is gone.
  ASSERT_EQ(RunPage("relay_release.html", {"--separation-process=1"}), 0) << Record();
  const std::string record = Record();
  const size_t init = record.find(R"("AI","orrery_hand_init")");
  const size_t effects = record.find(R"("AI","orrery_effect_destroy")");
  const size_t hands = record.find(R"("AI","orrery_hand_destroy")");
  const size_t passed = record.find(R"({"title":"PASS")");
  ASSERT_NE(init, std::string::npos) << record;
  ASSERT_NE(effects, std::string::npos) << record;
  ASSERT_NE(hands, std::string::npos) << record;
  EXPECT_LT(init, effects) << record;
  EXPECT_LT(init, hands) << record;
  EXPECT_LT(effects, passed) << record;
  EXPECT_LT(hands, passed) << record;
}

TEST_F(PagehostQtTest, PageObjectHasItsOwnMembers) {
  EXPECT_EQ(RunPage("page_object.html"), 0) << Record();
}

TEST_F(PagehostQtTest, KilledPagehostComesBackWithPCBridge) {
  ASSERT_EQ(RunPage("killed.html"), 0) << Record();
  EXPECT_NE(Record().find("\"killed\":"), std::string::npos) << Record();
}

TEST_F(PagehostQtTest, DebugSwitchWritesTheRendererLog) {
  program_.WriteFile("config.json", R"({"debug":true,"cache":"PcbCache"})");
  ASSERT_EQ(RunPage("page_object.html"), 0) << Record();
  const std::string logs = home_.Path(".local/share/PcbCache/logs");
  const std::vector<std::string> days = List(logs);
  ASSERT_EQ(days.size(), 1u) << logs;
  EXPECT_TRUE(std::regex_match(days[0], std::regex("[0-9]{8}"))) << days[0];
  bool found = false;
  for (const std::string& name : List(logs + "/" + days[0])) {
    if (std::regex_match(name, std::regex(days[0] + "[0-9]{6}_renderer_[0-9]+\\.log")))
      found = true;
  }
  EXPECT_TRUE(found);
}

// The first number after |prefix| in the record's titles; -1 when absent.
long long TitleNumber(const std::string& record, const std::string& prefix, int index = 0) {
  const size_t at = record.find("\"title\":\"" + prefix);
  if (at == std::string::npos)
    return -1;
  std::string rest = record.substr(at + 10 + prefix.size());
  rest = rest.substr(0, rest.find('"'));
  std::vector<long long> numbers;
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t used = 0;
    numbers.push_back(std::stoll(rest.substr(pos), &used));
    pos += used;
  }
  return index < static_cast<int>(numbers.size()) ? numbers[index] : -1;
}

TEST_F(PagehostQtTest, SlowCallOfOnePageDoesNotHoldAnotherPage) {
  ASSERT_EQ(RunPage("slow_a.html", {"--second-page=slow_b.html"}, ProgramDir() + "/pagehost_probe"),
            0)
      << Record();
  const std::string record = Record();
  const long long a_start = TitleNumber(record, "A-START ");
  const long long a_end = TitleNumber(record, "A-END ");
  const long long b_start = TitleNumber(record, "B-DONE ", 0);
  const long long b_end = TitleNumber(record, "B-DONE ", 1);
  ASSERT_GT(a_start, 0) << record;
  ASSERT_GT(b_end, 0) << record;
  // Page B's calls ran while page A's slow call was under way.
  EXPECT_LT(b_start, a_end) << record;
  EXPECT_GT(b_end, a_start + 100) << record;
}

// A browser process killed outright leaves its pagehost nothing but the end of the link: the
// pagehost must see it and end. It holds none of the browser's sockets or pipes, so neither
// it nor another child of the browser keeps the browser's end of anything open.
TEST_F(PagehostQtTest, PagehostEndsWhenTheBrowserIsKilled) {
  const pid_t host = StartPage("linger.html", {"--timeout-s=300"});
  ASSERT_GT(host, 0);
  std::set<pid_t> pagehosts;
  const bool linked = WaitFor(
      [&] {
        pagehosts = testsupport::ChildrenNamed(host, "pagehost");
        return Record().find("\"title\":\"linked\"") != std::string::npos && !pagehosts.empty();
      },
      std::chrono::seconds(120));
  if (!linked || pagehosts.size() != 1) {
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    FAIL() << "the page did not get its pagehost: " << Record();
  }
  const pid_t child = *pagehosts.begin();

  const std::set<std::string> browser_held = SocketsAndPipes(host);
  for (const std::string& held : SocketsAndPipes(child))
    EXPECT_EQ(browser_held.count(held), 0u) << "pagehost inherited the browser's " << held;

  ASSERT_EQ(kill(host, SIGKILL), 0);
  ASSERT_EQ(waitpid(host, nullptr, 0), host);
  EXPECT_TRUE(WaitFor([&] { return Ended(child); }, std::chrono::seconds(20)))
      << "pagehost " << child << " outlived the killed browser";
  if (!Ended(child))
    kill(child, SIGKILL);
}

}  // namespace
