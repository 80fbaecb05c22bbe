/*
 * Checks the crash helpers inside one process: how a dump path, a client's entries and the
 * scrambled user info file turn into report parameters, and how the server, its heartbeat and the
 * client start and stop. The server and the client's entries are shared by the whole process, so a
 * test that starts the server stops it again, and the client's first entries are read before
 * anything changes them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/crash/crash_client.h"
#include "app/crash/crash_server.h"
#include "app/crash/crash_settings.h"
#include "app/crash/crash_upload.h"
#include "base/os/debug_output.h"
#include "ceflib/common/browser/page_core_api.h"
#include "platform/crashkit/user_info_file.h"
#include "tests/support/temp_dir.h"

namespace {

// The uuid is the file name without its folder and extension; both kinds of slash end the folder
// part.
TEST(CrashRowsTest, UuidOfADumpPath) {
  struct Case {
    const wchar_t* path;
    const wchar_t* uuid;
  } cases[] = {
      {L"C:/x/abc-123.dmp", L"abc-123"},
      {L"C:\\x\\abc-123.dmp", L"abc-123"},
      {L"/cache/crash/e1f2.dmp", L"e1f2"},
      {L"plain.dmp", L"plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crashUuidOf(c.path), c.uuid);
}

TEST(CrashRowsTest, ProcessTypeIsOtherWithoutAnEntryAndTheLastEntryWins) {
  EXPECT_EQ(crashProcessTypeOf(crashkit::ClientInfo(1, {{L"ProductName", L"p"}})), L"Other");
  EXPECT_EQ(
      crashProcessTypeOf(crashkit::ClientInfo(1, {{L"ptype", L"gpu"}, {L"ptype", L"renderer"}})),
      L"renderer");
}

TEST(CrashRowsTest, UserInfoFileRows) {
  testsupport::TempDir temp;
  testsupport::ScopedEnv env;
  env.Set("TMPDIR", temp.path());
  const std::string path = crashkit::UserInfoFilePath();
  ASSERT_EQ(path, temp.path() + "/{4E023545F9D9451C88A822D51FEA3C7F}.TMP");
  const CrashWorkItem item{L"/c/abc-123.dmp", L"Other"};
  auto scrambled = [](const std::string& text) {
    // Uses the key that the reader uses, so the rows differ in their content alone.
    return crashkit::ScrambleUserInfo(text, crashUserInfoKey());
  };
  struct Case {
    const char* name;
    std::string content;
    // Tells a missing file from one that is there but empty.
    bool present;
    // Null means that the report gets no user entries at all.
    const wchar_t* vararor_id;
    const wchar_t* class_id;
  } cases[] = {
      {"missing", "", false, nullptr, nullptr},
      {"empty", "", true, nullptr, nullptr},
      {"empty object", scrambled("{}"), true, nullptr, nullptr},
      {"not JSON", scrambled("uid"), true, nullptr, nullptr},
      {"only uid", scrambled("{\"uid\":\"s1\"}"), true, L"s1", L""},
      {"both", scrambled("{\"uid\":\"s1\",\"cid\":\"c2\"}"), true, L"s1", L"c2"},
  };
  for (const Case& c : cases) {
    ::unlink(path.c_str());
    if (c.present)
      temp.WriteFile("{4E023545F9D9451C88A822D51FEA3C7F}.TMP", c.content);
    const crashkit::ReportParameters parameters = crashReportParameters(item);
    ASSERT_GE(parameters.size(), 6u) << c.name;
    EXPECT_EQ(parameters[0], std::make_pair(std::wstring(L"uuid"), std::wstring(L"abc-123")));
    EXPECT_EQ(parameters[1].second, L"Other");
    EXPECT_EQ(parameters[2], std::make_pair(std::wstring(L"platform"), std::wstring(L"win32")));
    EXPECT_EQ(parameters[5].first, L"machineId");
    // These rows give the six fixed parameters. A uid adds two more, and a missing cid is then
    // sent as empty text, not left out.
    if (!c.vararor_id) {
      EXPECT_EQ(parameters.size(), 6u) << c.name;
      continue;
    }
    ASSERT_EQ(parameters.size(), 8u) << c.name;
    EXPECT_EQ(parameters[6].second, c.vararor_id) << c.name;
    EXPECT_EQ(parameters[7].second, c.class_id) << c.name;
  }
  // A link in place of the file is not followed.
  testsupport::TempDir elsewhere;
  const std::string target = elsewhere.WriteFile("info", scrambled("{\"uid\":\"s1\"}"));
  ::unlink(path.c_str());
  // The link leads to valid content that would give eight parameters if it were read.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(crashReportParameters(item).size(), 6u);
}

TEST(CrashRowsTest, StartingTheServerTwiceKeepsTheFirst) {
  EXPECT_EQ(startCrashServer(crashDumpFolder(), "", nullptr), 0);
  EXPECT_EQ(startCrashServer(crashDumpFolder(), "", nullptr), 1);
  std::shared_ptr<CrashHeartBeatEvent> event;
  ASSERT_TRUE(startHeartBeat(&event, 50));
  // The refused second start must leave the event usable, as the waits below go on with it.
  EXPECT_FALSE(startHeartBeat(&event, 50));
  // At 50 ms a tick, 120 ms covers two ticks, and the fourth comes at about 200 ms.
  EXPECT_FALSE(event->wait(120));  // two idle ticks
  EXPECT_TRUE(event->wait(2000));  // the fourth signals
  stopCrashServer();
  EXPECT_EQ(startCrashServer(crashDumpFolder(), "", nullptr), 0);
  stopCrashServer();
  std::shared_ptr<CrashHeartBeatEvent> none;
  // The heartbeat needs a running server.
  EXPECT_FALSE(startHeartBeat(&none, 50));
}

TEST(CrashRowsTest, ClientEntriesStartAsTheProgramsAndADumpRequestWithoutAClientFails) {
  const crashkit::CustomClientInfo initial = crashClientInfo();
  // Taken as a copy first, because the calls below change the Version entry from 3.3.0 to 1.1.
  ASSERT_EQ(initial.size(), 3u);
  const std::pair<const wchar_t*, const wchar_t*> expected[] = {
      {L"ProductName", L"da_rududed"}, {L"Version", L"3.3.0"}, {L"ptype", L"browser"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(initial[i].name, expected[i].first);
    EXPECT_EQ(initial[i].value, expected[i].second);
  }
  std::string output;
  auto previous = plat::SetDebugOutputHook([&](const std::string& text) { output += text; });
  EXPECT_FALSE(requestDump());
  stopCrashClient();
  // The hook writes to a local string, so it must be taken out before the test returns.
  plat::SetDebugOutputHook(previous);
  EXPECT_EQ(output, "Update:crash Dump request failed\nUpdate:crash dump_handler clear_up\n");
  EXPECT_EQ(crashClientInfo()[1].value, L"1.1");
}

TEST(CrashRowsTest, WatchedPidComesFromTheHandleSwitch) {
  char program[] = "Tutorly_Vararor";
  char type[] = "--type=crashpad-handler";
  char handle[] = "--handle=0x1f4";
  char* argv[] = {program, type, handle};
  // The handle is read as hexadecimal: 0x1f4 is 500. With the switch left out of the count the
  // result is 0.
  EXPECT_EQ(crashHandlerWatchedPid(3, argv), 500);
  EXPECT_EQ(crashHandlerWatchedPid(2, argv), 0);
}

}  // namespace
