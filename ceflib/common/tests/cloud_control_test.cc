/*
 * Drives CloudControl against a loopback HTTP server and a temporary home folder, checking which
 * commands it accepts and the exact bytes it uploads. SetUp starts the server before it writes the
 * configuration, because that holds the server's address. A typical test sets the reply to the
 * poll, calls Poll and reads the recorded requests, where the GET comes first and the uploads
 * follow. CheckUpload verifies the multipart frame and returns the archive's bytes, which
 * ZipEntries turns into a set of names.
 */
#include "ceflib/common/cloud_control.h"

#include <minizip/unzip.h>
#include <sys/time.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/tests/report_test_util.h"
#include "ceflib/common/util/files.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Reply;

constexpr char kPollPath[] = "/monitor/collect/c/cloudcontrol/get/";
constexpr char kUploadPath[] = "/monitor/collect/c/cloudcontrol/file/";

// The params value is JSON text inside a JSON string, hence the doubled escapes: for the file "x"
// it decodes to {"relativeFilename":"x"}. The arguments go in unescaped, so they must hold no
// quote or backslash.
std::string Command(const std::string& type, int id, const std::string& file) {
  return "{\"type\":\"" + type + "\",\"command_id\":" + std::to_string(id) +
         ",\"params\":\"{\\\"relativeFilename\\\":\\\"" + file + "\\\"}\"}";
}

// The commas before the last two closing braces are not strict JSON, so a command is found in this
// text only if the parser tolerates them.
std::string Document(const std::string& commands) {
  return "{\"configs\":{\"cloud_commands\":[" + commands +
         "],\"debug_settings\":{},\"file_settings\":{},},}";
}

// Entry names of a ZIP held in memory; ok is false when it does not open.
std::set<std::string> ZipEntries(const testsupport::TempDir& dir,
                                 const std::string& bytes,
                                 bool* ok) {
  std::string path = dir.WriteFile("check.zip", bytes);
  std::set<std::string> names;
  // An archive without entries is its end record alone; minizip's reader cannot open that.
  *ok = bytes == std::string("PK\x05\x06", 4) + std::string(18, '\0');
  if (*ok)
    return names;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip)
    return names;
  int rc = unzGoToFirstFile(zip);
  // The normal end of the walk is UNZ_END_OF_LIST_OF_FILE; another code means the archive's
  // directory could not be read to its end, and ok becomes false.
  while (rc == UNZ_OK) {
    char name[512];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    names.insert(name);
    rc = unzGoToNextFile(zip);
  }
  *ok = rc == UNZ_END_OF_LIST_OF_FILE;
  unzClose(zip);
  return names;
}

class CloudControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The close status is shared by the whole process, so a value left by an earlier test is
    // cleared.
    util::SetCloseStatus(false);
    ASSERT_TRUE(server_.Start());
    home_.dir().WriteFile("prog/config.json",
                          "{\"vesper_host\":\"" + server_.BaseUrl() +
                              "\",\"updateinfo\":{\"aid\":\"A17\"},\"cache\":\"c\"}");
    env_.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
    util::LoadConfig(true);
    logs_ = util::GetLogDir();
  }

  // Three of the six files belong in an archive: a.log, top.txt and sdk.log. In the dated folder a
  // .txt is left out, names starting with a dot are left out at both levels, and sdk.log is stored
  // without its folder.
  void WriteLogs() {
    home_.dir().WriteFile(".local/share/c/logs/20261201/a.log", "alpha");
    home_.dir().WriteFile(".local/share/c/logs/20261201/b.txt", "not a log");
    home_.dir().WriteFile(".local/share/c/logs/20261201/.hidden.log", "hidden");
    home_.dir().WriteFile(".local/share/c/logs/top.txt", "top");
    home_.dir().WriteFile(".local/share/c/logs/.dot", "dot");
    home_.dir().WriteFile(".local/state/Agora/sdk.log", "sdk");
  }

  // Checks one upload byte for byte; returns the archive's bytes.
  std::string CheckUpload(const testsupport::RecordedRequest& r, int command_id) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kUploadPath);
    const std::string type = r.Header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string b = type.substr(prefix.size());
    EXPECT_FALSE(b.empty());
    const std::string d = "--" + b;
    const std::string id = std::to_string(command_id);
    std::string expected_fields =
        d + "\r\nContent-Disposition:form-data;name=\"uid\"\r\n\r\n0\r\n" + d +
        "\r\nContent-Disposition:form-data;name=\"cid\"\r\n\r\n" + id + "\r\n" + d +
        "\r\nContent-Disposition:form-data;name=\"status\"\r\n\r\n2\r\n" + d +
        "\r\nContent-Disposition:form-data;name=\"operate_time\"\r\n\r\n";
    EXPECT_EQ(r.body.substr(0, expected_fields.size()), expected_fields);
    size_t time_end = r.body.find("\r\n", expected_fields.size());
    long long t = std::stoll(r.body.substr(expected_fields.size(), time_end));
    EXPECT_NEAR(t, static_cast<long long>(time(nullptr)), 10);
    std::string file_head = "\r\n" + d +
                            "\r\nContent-Disposition:form-data;name=\"file\";filename=\"" + id +
                            ".zip\";filetype=\"zip\"\r\nContent-Type:application/zip\r\n\r\n";
    EXPECT_EQ(r.body.substr(time_end, file_head.size()), file_head);
    const std::string tail = "\r\n\r\n" + d + "--\r\n";
    EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail);
    size_t zip_start = time_end + file_head.size();
    // Cut out by size, since archive bytes may themselves contain line ends. With boundary B0UND
    // the tail is 15 bytes, so a 1000-byte body whose archive starts at 400 holds 1000 - 15 - 400
    // = 585 archive bytes.
    return r.body.substr(zip_start, r.body.size() - tail.size() - zip_start);
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
  std::string logs_;
};

TEST_F(CloudControlTest, UploadsOneArchivePerFileCommandInAscendingId) {
  WriteLogs();
  // The ids arrive as 9, 5, 3. The "debug" command is skipped, leaving one GET and two uploads, 3
  // before 9.
  server_.SetReply(kPollPath,
                   Reply{200, Document(Command("file", 9, "x") + "," + Command("debug", 5, "y") +
                                       "," + Command("file", 3, "z"))});
  CloudControl control;
  control.Poll();
  ASSERT_EQ(server_.RequestCount(), 3u);
  auto r = server_.Requests();
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_EQ(r[0].path, kPollPath);
  EXPECT_EQ(r[0].query, "&aid=A17&device_id=0");
  const std::set<std::string> expected = {"20261201/a.log", "top.txt", "sdk.log"};
  int ids[] = {3, 9};
  for (int i = 0; i < 2; ++i) {
    std::string zip = CheckUpload(r[i + 1], ids[i]);
    bool ok = false;
    EXPECT_EQ(ZipEntries(home_.dir(), zip, &ok), expected);
    EXPECT_TRUE(ok);
  }
  EXPECT_NE(r[1].Header("Content-Type"), r[2].Header("Content-Type"));  // fresh boundary
  EXPECT_TRUE(control.pending_files().empty());
  // Nothing is left in the upload folder; the logs themselves stay.
  EXPECT_TRUE(fs::is_empty(CloudControl::UploadDir()));
  EXPECT_EQ(testsupport::ReadFile(logs_ + "20261201/a.log"), "alpha");
}

TEST_F(CloudControlTest, ParsesOnlyWellFormedFileCommands) {
  struct Case {
    std::string text;
    std::map<int32_t, std::string> pending;
  };
  // A later command with the same id replaces the earlier one, and a command id given as text is
  // refused. Params that are JSON but name no file still count, unlike params that are not JSON.
  const Case cases[] = {
      {Document(Command("file", 7, "x")), {{7, "x"}}},
      {Document(Command("other", 7, "x")), {}},
      {Document("{\"type\":\"file\",\"command_id\":4,\"params\":\"not json\"}"), {}},
      {Document("{\"type\":\"file\",\"command_id\":4,\"params\":\"{}\"}"), {{4, ""}}},
      {Document("{\"type\":\"file\",\"command_id\":\"4\",\"params\":\"{}\"}"), {}},
      {Document(Command("file", 2, "a") + "," + Command("file", 2, "b")), {{2, "b"}}},
      {"{\"configs\":{\"cloud_commands\":{}}}", {}},
      {"[1]", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CloudControl control;
    control.ParseCommands(c.text);
    EXPECT_EQ(control.pending_files(), c.pending) << c.text;
  }
}

TEST_F(CloudControlTest, EmptyLogsGiveAValidEmptyArchive) {
  server_.SetReply(kPollPath, Reply{200, Document(Command("file", 7, "x"))});
  CloudControl control;
  control.Poll();
  ASSERT_EQ(server_.RequestCount(), 2u);
  std::string zip = CheckUpload(server_.Requests()[1], 7);
  bool ok = false;
  EXPECT_TRUE(ZipEntries(home_.dir(), zip, &ok).empty());
  // ok tells a valid archive without entries from one that did not open; both give an empty set.
  EXPECT_TRUE(ok);
}

// A log whose file name is not UTF-8 (the engine's folder is written by another program)
// cannot be named in the archive: it is left out, and the other logs still go.
TEST_F(CloudControlTest, ALogWhoseNameIsNotUtf8IsLeftOutAndTheRestSent) {
  WriteLogs();
  // One bad name in each source folder. 0xFF never occurs in UTF-8, 0xC9 must be followed by a
  // byte from 0x80 to 0xBF and 0xFA is not one, and 0xE9 needs two such bytes but meets a dot.
  home_.dir().WriteFile(".local/share/c/logs/bad\xFF.txt", "latin");
  home_.dir().WriteFile(".local/share/c/logs/20261201/gb\xC9\xFA.log", "gbk");
  home_.dir().WriteFile(".local/state/Agora/sdk\xE9.log", "latin");
  server_.SetReply(kPollPath, Reply{200, Document(Command("file", 4, "x"))});
  CloudControl control;
  control.Poll();
  ASSERT_EQ(server_.RequestCount(), 2u);
  bool ok = false;
  EXPECT_EQ(ZipEntries(home_.dir(), CheckUpload(server_.Requests()[1], 4), &ok),
            (std::set<std::string>{"20261201/a.log", "top.txt", "sdk.log"}));
  EXPECT_TRUE(ok);
}

TEST_F(CloudControlTest, StaleFilesInTheUploadFolderAreNeverSent) {
  WriteLogs();
  home_.dir().WriteFile(".local/share/c/upload/logs/stale.txt", "from a failed pass");
  server_.SetReply(kPollPath, Reply{200, Document(Command("file", 1, "x"))});
  CloudControl control;
  control.Poll();
  ASSERT_EQ(server_.RequestCount(), 2u);
  bool ok = false;
  auto names = ZipEntries(home_.dir(), CheckUpload(server_.Requests()[1], 1), &ok);
  EXPECT_EQ(names.count("stale.txt"), 0u);
  // Shows that the archive was really filled, so the absence of stale.txt is not just the result
  // of an empty one.
  EXPECT_EQ(names.count("top.txt"), 1u);
}

TEST_F(CloudControlTest, TheArchiveTakesTheNewestFilesUpToItsCap) {
  const char* names[] = {"old.txt", "mid.txt", "new.txt"};
  for (int i = 0; i < 3; ++i) {
    std::string path = home_.dir().WriteFile(std::string(".local/share/c/logs/") + names[i],
                                             std::string(600, 'a' + i));
    // Files written in one loop could share a modification time, so each gets its own, 100 s
    // apart, to fix the order.
    struct utimbuf times {
      1700000000 + i * 100, 1700000000 + i * 100
    };
    utime(path.c_str(), &times);
  }
  server_.SetReply(kPollPath, Reply{200, Document(Command("file", 5, "x"))});
  // Two files make 1200 bytes and the third would make 1800. The limit counts original sizes:
  // deflated, these repeated letters would all fit.
  CloudControl control(1300);  // room for two of the three
  control.Poll();
  ASSERT_EQ(server_.RequestCount(), 2u);
  bool ok = false;
  auto entries = ZipEntries(home_.dir(), CheckUpload(server_.Requests()[1], 5), &ok);
  EXPECT_EQ(entries, (std::set<std::string>{"mid.txt", "new.txt"}));
}

TEST_F(CloudControlTest, AFailedPollUploadsNothing) {
  Reply broken;
  broken.close = true;
  server_.SetReply(kPollPath, broken);
  CloudControl control;
  control.Poll();
  // The lone request is the poll itself: it is neither repeated nor followed by an upload.
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_TRUE(control.pending_files().empty());
}

TEST_F(CloudControlTest, StartPollsAtTheFirstIntervalOnlyAndCloseStopsIt) {
  server_.SetReply(kPollPath, Reply{200, "{}"});
  CloudControl control;
  control.Start(0);  // the shortest period: one 50 ms step between polls
  control.Start(60);
  EXPECT_EQ(control.interval(), 0);
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  control.Stop();
  size_t seen = server_.RequestCount();
  // 150 ms is three steps of 50 ms, enough for a timer that was still running to raise the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(server_.RequestCount(), seen);
}

TEST_F(CloudControlTest, CloseReturnsPromptlyWhilePollIsUnanswered) {
  Reply silent;
  silent.hang = true;  // accepts the request and never replies
  server_.SetReply(kPollPath, silent);
  // Instance is used, not a local object, and nothing here calls Stop: SetCloseStatus alone has to
  // reach the control.
  CloudControl::Instance()->Start(0);
  // The poll must be waiting for its reply before the close, or the test would measure an idle
  // control.
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto before = std::chrono::steady_clock::now();
  util::SetCloseStatus(true);
  // Waiting for the hung request would take its 10 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  util::SetCloseStatus(false);
}

TEST_F(CloudControlTest, TheUploadBodyIsTheArchiveBetweenItsExactHeadAndTail) {
  // A file several times larger than any read buffer, so the body is streamed in pieces.
  std::string content;
  // Changing numbers make a lost, repeated or swapped piece visible. The loop stops at the first
  // line that brings the text to 3145728 bytes or more.
  for (int64_t i = 0; content.size() < 3 * 1024 * 1024; ++i)
    content += std::to_string(i * 7919) + "\n";
  const std::string archive = home_.dir().WriteFile("upload_test.zip", content);
  CloudControl control;
  std::vector<girder::BodyPart> parts = control.BuildUploadBody(archive, 7, "B0UND");
  ASSERT_EQ(parts.size(), 3u);
  girder::HttpClient client;
  std::string response;
  EXPECT_EQ(client.PostStreamed(server_.Url(kUploadPath),
                                {{"Content-Type", "multipart/form-data; boundary=B0UND"}}, parts,
                                response),
            0);
  ASSERT_EQ(server_.RequestCount(), 1u);
  testsupport::RecordedRequest r = server_.Requests()[0];
  EXPECT_EQ(r.body, parts[0].text + content + parts[2].text);
  EXPECT_EQ(CheckUpload(r, 7), content);
}

}  // namespace
