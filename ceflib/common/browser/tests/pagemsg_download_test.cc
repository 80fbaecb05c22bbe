// Page-requested downloads on the engine layer's fakes: where files go, refused targets,
// progress, stalls, digests, cancels and restarts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ceflib/common/browser/download_rules.h"
#include "ceflib/common/browser/tests/pagemsg_test_host.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "testing/fake_callbacks.h"
#include "tests/support/poll.h"
#include "tests/support/wall_clock_shift.h"

namespace pagemsg_test {
namespace {

using cefshim::fakes::FakeDownloadItem;
using cefshim::fakes::RecordingCallback;

constexpr char kUrl[] = "http://127.0.0.1:9/files/pack";
constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

int64_t g_now = 1000;
int64_t TestClock() {
  return g_now;
}

class PageDownloads : public ::testing::Test, public HandlerFixture {
 protected:
  PageDownloads() {
    g_now = 1000;
    pagecore::SetDownloadClockForTesting(&TestClock);
  }
  ~PageDownloads() override { pagecore::SetDownloadClockForTesting(nullptr); }

  std::string DownloadDir() const { return util::WideToAnsi(util::GetDownloadDir()); }

  // "msg_download_file" and the engine's naming of the download; answers the path the
  // handler chose ("" when it did not continue).
  std::string Start(const std::string& target,
                    const std::string& md5 = "",
                    int timeout = 0,
                    uint32_t id = 1,
                    const std::string& suggested_name = "suggested.bin") {
    Send("msg_download_file", "[\"" + std::string(kUrl) + "\",\"" + target + "\",\"" + md5 + "\"," +
                                  std::to_string(timeout) + "]");
    item = MakeItem(id);
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    browser->FireBeforeDownload(item, suggested_name, callback);
    if (callback->answers.empty())
      return std::string();
    const std::string answer = callback->answers[0];  // Continue(<path>,0)
    const std::string path = answer.substr(9, answer.size() - 9 - 3);
    item->full_path = path;
    return path;
  }

  CefRefPtr<FakeDownloadItem> MakeItem(uint32_t id) {
    CefRefPtr<FakeDownloadItem> made = new FakeDownloadItem;
    made->id = id;
    made->url = kUrl;
    made->original_url = kUrl;
    return made;
  }

  // One update of |which|; answers what the handler told the engine.
  std::vector<std::string> Update(CefRefPtr<FakeDownloadItem> which) {
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    browser->FireDownloadUpdated(which, callback);
    RunTasks();
    return callback->answers;
  }

  // The progress messages sent since the last ClearRecords, as JSON argument lists.
  std::vector<std::string> Progress() const {
    std::vector<std::string> out;
    for (const auto& m : SentNamed("msg_download_file_progress"))
      out.push_back(ArgsToJson(m));
    return out;
  }

  // Completes the download with |content| and waits for the final message.
  std::string Complete(const std::string& content) {
    FILE* f = fopen(item->full_path.ToString().c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    item->in_progress = false;
    item->complete = true;
    ClearRecords();
    Update(item);
    EXPECT_TRUE(testsupport::PollUntil(
        [this] {
          RunTasks();
          return !Progress().empty();
        },
        5000));
    return Progress().empty() ? std::string() : Progress().back();
  }

  CefRefPtr<FakeDownloadItem> item;
};

TEST_F(PageDownloads, TargetPathsChooseFolderAndName) {
  struct Case {
    const char* target;
    const char* relative;  // below the download folder
  } cases[] = {
      {"hw/1/a.zip", "hw/1/a.zip.downloading"},
      {"/x/", "x/suggested.bin.downloading"},
      {"a.zip", "suggested.bin.downloading"},
      {"", "suggested.bin.downloading"},
  };
  for (const Case& c : cases) {
    const std::string path = Start(c.target);
    EXPECT_EQ(path, DownloadDir() + c.relative) << c.target;
    item->in_progress = false;
    item->canceled = true;
    Update(item);  // ends the record
  }
  struct stat info {};
  ASSERT_EQ(lstat((DownloadDir() + "hw/1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PageDownloads, TargetsOutsideTheFolderAreRefusedUnstarted) {
  const std::string victim = DownloadDir() + "../victim";
  FILE* f = fopen(victim.c_str(), "w");
  fputs("keep", f);
  fclose(f);
  for (const char* target : {"../victim", "hw/../../victim", "//etc/passwd"}) {
    ClearRecords();
    const size_t started = browser->fake_host()->downloads().size();
    EXPECT_TRUE(
        Send("msg_download_file", "[\"" + std::string(kUrl) + "\",\"" + target + "\",\"\",0]"));
    EXPECT_EQ(browser->fake_host()->downloads().size(), started) << target;
    EXPECT_EQ(Progress(), std::vector<std::string>{"[\"" + std::string(kUrl) +
                                                   "\",false,100,\"unkonwn error\"]"})
        << target;
  }
  EXPECT_TRUE(util::PathExists(util::AnsiToWide(victim)));
}

TEST_F(PageDownloads, FinishedFileIsCheckedAndMovedIntoPlace) {
  struct Case {
    const char* md5;
    int code;
    bool kept;
  } cases[] = {
      {kAbcMd5, 0, true},
      {"", 0, true},
      {"900150983CD24FB0D6963F7D28E17F72", 2, false},  // upper case never matches
      {"00000000000000000000000000000000", 2, false},
  };
  for (const Case& c : cases) {
    const std::string path = Start("hw/1/a.zip", c.md5);
    ASSERT_FALSE(path.empty());
    const std::string final_path = DownloadDir() + "hw/1/a.zip";
    const std::string result = Complete("abc");
    if (c.code == 0) {
      EXPECT_EQ(result, "[\"" + std::string(kUrl) + "\",false,0,\"" + final_path + "\"]");
      EXPECT_EQ(testsupport::ReadFile(final_path), "abc");
    } else {
      EXPECT_EQ(result, "[\"" + std::string(kUrl) + "\",false,2,\"md5 check error\"]");
    }
    EXPECT_FALSE(util::PathExists(util::AnsiToWide(path))) << c.md5;
    EXPECT_EQ(util::PathExists(util::AnsiToWide(final_path)), c.kept) << c.md5;
    util::DeleteFile(util::AnsiToWide(final_path));
  }
}

TEST_F(PageDownloads, AnExistingFileAtTheFinalPathIsReplaced) {
  const std::string final_path = DownloadDir() + "hw/a.zip";
  Start("/hw/a.zip", kAbcMd5);
  FILE* f = fopen(final_path.c_str(), "w");
  fputs("old", f);
  fclose(f);
  const std::string result = Complete("abc");
  EXPECT_NE(result.find(",0,"), std::string::npos) << result;
  EXPECT_EQ(testsupport::ReadFile(final_path), "abc");
}

TEST_F(PageDownloads, ANameHoldingTheSuffixKeepsItsWholeName) {
  // The server's name, or the page's folder, may hold ".downloading" itself: only the
  // suffix the handler added comes off, and no other file of the folder is touched.
  struct Case {
    const char* target;
    const char* suggested;
    const char* final_relative;
    const char* bystander;  // a file of the folder that must stay as it is
  } cases[] = {
      {"", "notes.downloading.txt", "notes.downloading.txt", "notes"},
      {"", "x.downloading", "x.downloading", "x"},
      {"sub.downloading/a.zip", "suggested.bin", "sub.downloading/a.zip", "sub"},
  };
  uint32_t id = 10;
  for (const Case& c : cases) {
    const std::string bystander = DownloadDir() + c.bystander;
    ASSERT_TRUE(util::WriteFile(bystander, "keep"));
    const std::string path = Start(c.target, kAbcMd5, 0, ++id, c.suggested);
    ASSERT_FALSE(path.empty()) << c.suggested;
    const std::string final_path = DownloadDir() + c.final_relative;
    const std::string result = Complete("abc");
    EXPECT_EQ(result, "[\"" + std::string(kUrl) + "\",false,0,\"" + final_path + "\"]")
        << c.suggested;
    EXPECT_EQ(testsupport::ReadFile(final_path), "abc") << c.suggested;
    EXPECT_EQ(testsupport::ReadFile(bystander), "keep") << c.suggested;
    util::DeleteFile(util::AnsiToWide(final_path));
    util::DeleteFile(util::AnsiToWide(bystander));
  }
}

TEST_F(PageDownloads, ProgressCarriesClampedCountsAndStallsEndIt) {
  Start("a.zip", "", 5000);
  item->received_bytes = 5LL << 30;  // 5 GiB
  item->total_bytes = 6LL << 30;
  item->speed = 1000;
  ClearRecords();
  Update(item);
  EXPECT_EQ(Progress(), std::vector<std::string>{"[\"" + std::string(kUrl) +
                                                 "\",true,2147483647,2147483647,1000]"});
  // Speed 0 for exactly 5 seconds is still running; for 6 it has stalled.
  item->speed = 0;
  g_now += 5;
  ClearRecords();
  EXPECT_TRUE(Update(item).empty());
  EXPECT_EQ(Progress().size(), 1u);
  g_now += 1;
  ClearRecords();
  EXPECT_EQ(Update(item), std::vector<std::string>{"Cancel"});
  EXPECT_EQ(Progress(),
            std::vector<std::string>{"[\"" + std::string(kUrl) + "\",false,3,\"time out\"]"});
  // The engine's cancelled report that follows finds no record.
  item->in_progress = false;
  item->canceled = true;
  ClearRecords();
  Update(item);
  EXPECT_TRUE(Progress().empty());
}

TEST_F(PageDownloads, TimeOutZeroMeansOneMinute) {
  Start("a.zip", "", 0);
  item->speed = 0;
  g_now += 60;
  ClearRecords();
  EXPECT_TRUE(Update(item).empty());
  g_now += 1;
  EXPECT_EQ(Update(item), std::vector<std::string>{"Cancel"});
}

// The system clock is stepped forward a day while a download shows no speed: the download
// runs on, the step is not taken for a stall.
TEST_F(PageDownloads, AStepForwardOfTheSystemClockIsNoStall) {
  pagecore::SetDownloadClockForTesting(nullptr);
  Start("a.zip", "", 60000);
  item->speed = 0;
  ClearRecords();
  testsupport::ShiftWallClockMs(24 * 3600 * 1000);
  const std::vector<std::string> answers = Update(item);
  testsupport::ShiftWallClockMs(0);
  EXPECT_TRUE(answers.empty());
  const std::vector<std::string> progress = Progress();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].rfind("[\"" + std::string(kUrl) + "\",true,", 0), 0u) << progress[0];
}

// The system clock is stepped back a day while a download shows no speed: its stall still
// ends it after its time-out, not a day later.
TEST_F(PageDownloads, AStepBackOfTheSystemClockDoesNotHoldAStallOff) {
  pagecore::SetDownloadClockForTesting(nullptr);
  Start("a.zip", "", 1000);
  item->speed = 0;
  testsupport::ShiftWallClockMs(-24 * 3600 * 1000);
  EXPECT_TRUE(Update(item).empty());
  const bool stalled = testsupport::PollUntil(
      [&] { return Update(item) == std::vector<std::string>{"Cancel"}; }, 10000);
  testsupport::ShiftWallClockMs(0);
  EXPECT_TRUE(stalled);
}

TEST_F(PageDownloads, CancelThenRestartLeavesOnlyTheNewDownload) {
  Start("a.zip");
  CefRefPtr<FakeDownloadItem> first = item;
  Send("msg_download_cancel", "[\"" + std::string(kUrl) + "\"]");
  // Asked again before the next update: a new download starts.
  const size_t started = browser->fake_host()->downloads().size();
  Start("a.zip", "", 0, 2);
  EXPECT_EQ(browser->fake_host()->downloads().size(), started + 1);
  CefRefPtr<FakeDownloadItem> second = item;
  ClearRecords();
  // The first download is cancelled and not reported; the second runs.
  EXPECT_EQ(Update(first), std::vector<std::string>{"Cancel"});
  EXPECT_TRUE(Progress().empty());
  second->speed = 10;
  EXPECT_TRUE(Update(second).empty());
  ASSERT_EQ(Progress().size(), 1u);
  EXPECT_NE(Progress()[0].find(",true,"), std::string::npos);
  // A cancel of the running one ends it with code 1.
  Send("msg_download_cancel", "[\"" + std::string(kUrl) + "\"]");
  EXPECT_EQ(Update(second), std::vector<std::string>{"Cancel"});
  second->in_progress = false;
  second->canceled = true;
  ClearRecords();
  Update(second);
  EXPECT_EQ(Progress(), std::vector<std::string>{"[\"" + std::string(kUrl) +
                                                 "\",false,1,\"download cancel\"]"});
}

TEST_F(PageDownloads, ACheckEndingAfterCancelAndRestartLeavesTheNewRequestAlone) {
  const std::string path = Start("a.zip");
  CefRefPtr<FakeDownloadItem> first = item;
  FILE* f = fopen(path.c_str(), "wb");
  fputs("abc", f);
  fclose(f);
  first->in_progress = false;
  first->complete = true;
  ClearRecords();
  // The first download finishes; before its check's outcome runs, the page cancels and
  // asks for the URL again.
  browser->FireDownloadUpdated(first, new RecordingCallback);
  Fire("msg_download_cancel", "[\"" + std::string(kUrl) + "\"]");
  Fire("msg_download_file", "[\"" + std::string(kUrl) + "\",\"b.zip\",\"\",0]");
  RunTasks();
  // The old outcome is not reported; the new request keeps its record, so its download is
  // named below the folder instead of opening the save dialog.
  EXPECT_TRUE(Progress().empty());
  CefRefPtr<FakeDownloadItem> second = MakeItem(2);
  CefRefPtr<RecordingCallback> callback = new RecordingCallback;
  browser->FireBeforeDownload(second, "suggested.bin", callback);
  ASSERT_EQ(callback->answers.size(), 1u);
  EXPECT_EQ(callback->answers[0].rfind("Continue(" + DownloadDir(), 0), 0u) << callback->answers[0];
}

TEST_F(PageDownloads, ASecondRequestWhileRunningIsIgnored) {
  Start("a.zip");
  const size_t started = browser->fake_host()->downloads().size();
  Send("msg_download_file", "[\"" + std::string(kUrl) + "\",\"b.zip\",\"\",0]");
  EXPECT_EQ(browser->fake_host()->downloads().size(), started);
}

TEST_F(PageDownloads, DownloadsThePageDidNotAskForUseTheDialogAndStaySilent) {
  CefRefPtr<FakeDownloadItem> link = MakeItem(9);
  link->original_url = "https://elsewhere.example/file";
  CefRefPtr<RecordingCallback> callback = new RecordingCallback;
  browser->FireBeforeDownload(link, "file", callback);
  EXPECT_EQ(callback->answers, std::vector<std::string>{"Continue(,1)"});
  EXPECT_TRUE(Update(link).empty());
  EXPECT_TRUE(Progress().empty());
}

TEST_F(PageDownloads, InterruptedDownloadsEndWithCode100) {
  Start("a.zip");
  item->in_progress = false;
  ClearRecords();
  Update(item);
  EXPECT_EQ(Progress(), std::vector<std::string>{"[\"" + std::string(kUrl) +
                                                 "\",false,100,\"unkonwn error\"]"});
}

}  // namespace
}  // namespace pagemsg_test
