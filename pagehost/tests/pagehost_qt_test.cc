// The real pagehost under a real page: pcb_host (tests/support) runs the browser side and
// records the messages; each test starts it on one page of tests/e2e/pages/pagehost.
#include <dirent.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pagehost/tests/pcb_page_test.h"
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

}  // namespace
