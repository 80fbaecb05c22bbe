// The rules behind the renderers' requests: cookie domains and answers, capture answers,
// page log lines, download targets, stalls and counts, the digest check off the UI thread,
// and the crash user-information file.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "ceflib/common/browser/cookie_rules.h"
#include "ceflib/common/browser/download_md5_check.h"
#include "ceflib/common/browser/download_rules.h"
#include "ceflib/common/browser/page_text_rules.h"
#include "ceflib/common/crash_user_info_file.h"
#include "include/cef_task.h"
#include "platform/crashkit/user_info_file.h"
#include "testing/fake_threads.h"
#include "tests/support/other_user.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CookieRules, DomainIsTheUrlsHost) {
  struct Case {
    const char* url;
    const char* domain;
  } cases[] = {
      {"https://h.example.com", "h.example.com"},
      {"https://h.example.com/path?q=1#f", "h.example.com"},
      {"http://127.0.0.1:8080/a/b", "127.0.0.1"},
      {"HTTPS://Mixed.Example.COM/", "mixed.example.com"},
      {"h.example.com", ""},  // no "://": refused by the handler
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagecore::CookieDomainFromUrl(c.url), c.domain) << c.url;
  // The scheme does not have to be a known one: "a" passes because "://" follows it.
  EXPECT_TRUE(pagecore::HasUrlScheme("a://b"));
  EXPECT_FALSE(pagecore::HasUrlScheme("h.example.com/x"));
}

// Expiry is in seconds since the epoch. The smallest value that sets an expiry time is 1; zero and
// negative values give a session cookie, with has_expires left at 0.
TEST(CookieRules, ExpiryAboveZeroMakesAPersistentCookie) {
  struct Case {
    int64_t expiry;
    bool has_expires;
  } cases[] = {{1700000000, true}, {1, true}, {0, false}, {-5, false}};
  for (const Case& c : cases) {
    CefCookie cookie = pagecore::MakePageCookie("sid", "v", "h", c.expiry);
    EXPECT_EQ(cookie.has_expires != 0, c.has_expires) << c.expiry;
    EXPECT_EQ(cookie.name.ToString(), "sid");
    EXPECT_EQ(cookie.value.ToString(), "v");
    EXPECT_EQ(cookie.domain.ToString(), "h");
    // The expires field has a meaning only when has_expires is set, so it is not compared for
    // session cookies.
    if (c.has_expires) {
      EXPECT_EQ(static_cast<int64_t>(cookie.expires.GetTimeT()), c.expiry);
    }
  }
}

// The answer is keyed by cookie name, and each entry is a list of value at place 0 and expiry at
// place 1. Two of the three cookies here share "sid", so two entries remain.
TEST(CookieRules, AnswerListsValueAndExpiryAndTheLastOfANameWins) {
  std::vector<CefCookie> cookies = {
      pagecore::MakePageCookie("sid", "first", "h", 1700000000),
      pagecore::MakePageCookie("session", "s", "h", 0),
      pagecore::MakePageCookie("sid", "second", "h", 1800000000),
  };
  CefRefPtr<CefDictionaryValue> answer = pagecore::CookiesToDictionary(cookies);
  // Stops the test here on a wrong size, before the entries are looked up and dereferenced.
  ASSERT_EQ(answer->GetSize(), 2u);
  CefRefPtr<CefListValue> sid = answer->GetList("sid");
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->GetString(0).ToString(), "second");
  // The expiry travels as a 32-bit integer; 1800000000 still fits below 2147483647.
  EXPECT_EQ(sid->GetType(1), VTYPE_INT);
  EXPECT_EQ(sid->GetInt(1), 1800000000);
  // A session cookie is still listed with an expiry, as 0, so the reader finds both places filled
  // for it.
  EXPECT_EQ(answer->GetList("session")->GetInt(1), 0);
  EXPECT_EQ(pagecore::CookiesToDictionary({})->GetSize(), 0u);
}

TEST(PageTextRules, CaptureAnswerStopsAtTheNulOrTheBufferEnd) {
  char buffer[pagecore::kCaptureAnswerSize] = {};
  EXPECT_EQ(pagecore::CaptureAnswerText(buffer), "");
  strcpy(buffer, "ok");
  EXPECT_EQ(pagecore::CaptureAnswerText(buffer), "ok");
  // With every byte set, only the buffer's size can end the text, so reading must stop after 256
  // characters and not run on in search of a terminator.
  memset(buffer, 'x', sizeof(buffer));  // no NUL anywhere
  EXPECT_EQ(pagecore::CaptureAnswerText(buffer), std::string(256, 'x'));
}

// CR and LF each become one space, which is why "\r\n" leaves two. The limit is 1023 bytes: 1022
// letters plus a two-byte character would need 1024, so the cut falls before that character and
// leaves valid UTF-8.
TEST(PageTextRules, LogLineCannotForgeLinesOrGrowPastTheLimit) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\n[2026-01-01 00:00:00.000] [error] forged",
       "a  [2026-01-01 00:00:00.000] [error] forged"},
      {"\n", " "},
      {std::string(2000, 'y'), std::string(1023, 'y')},
      // A two-byte character straddling the limit is dropped whole.
      {std::string(1022, 'z') + "\xC3\xA9tail", std::string(1022, 'z')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagecore::SanitizePageLogLine(c.line), c.expected);
}

// The last part becomes the file name only when a slash comes before it: "hw/1/a.zip" splits into
// folder and name, while a bare "a.zip" keeps the suggested name. One leading slash is tolerated
// and backslashes count as slashes. Empty, "." and ".." parts are refused wherever they stand.
TEST(DownloadRules, TargetPathsJoinBelowTheDownloadFolder) {
  struct Case {
    const char* target_path;
    bool ok;
    const char* folder;
    const char* name;
  } cases[] = {
      {"hw/1/a.zip", true, "/d/hw/1/", "a.zip"},
      {"/x/", true, "/d/x/", "suggested.bin"},
      {"a.zip", true, "/d/", "suggested.bin"},
      {"", true, "/d/", "suggested.bin"},
      {"/", true, "/d/", "suggested.bin"},
      {"hw\\2\\b.zip", true, "/d/hw/2/", "b.zip"},
      {"../x", false, "", ""},
      {"hw/../../x", false, "", ""},
      {"//etc/passwd", false, "", ""},
      {"a//b", false, "", ""},
      {"./a", false, "", ""},
      {"x/..", false, "", ""},
  };
  for (const Case& c : cases) {
    pagecore::DownloadTarget target;
    const bool ok = pagecore::ResolveDownloadTarget("/d/", "suggested.bin", c.target_path, &target);
    EXPECT_EQ(ok, c.ok) << c.target_path;
    // The check on its own must give the same verdict as the full resolution, so that a path
    // accepted by one is never refused by the other.
    EXPECT_EQ(pagecore::IsAcceptableTargetPath(c.target_path), c.ok) << c.target_path;
    // The target's fields are compared only when success was both expected and reported; a refused
    // path makes no promise about them.
    if (ok && c.ok) {
      EXPECT_EQ(target.folder, c.folder) << c.target_path;
      EXPECT_EQ(target.name, c.name) << c.target_path;
      EXPECT_EQ(target.DownloadingPath(), std::string(c.folder) + c.name + ".downloading");
    }
  }
  // The suggested name is a second input beside the target path. One that holds a path is replaced
  // by "download", and the request still succeeds.
  pagecore::DownloadTarget target;
  ASSERT_TRUE(pagecore::ResolveDownloadTarget("/d/", "../evil", "", &target));
  EXPECT_EQ(target.name, "download");
  // Only the suffix at the end comes off: a name or folder holding it keeps its own.
  const std::pair<const char*, const char*> finals[] = {
      {"/d/a.zip.downloading", "/d/a.zip"},
      {"/d/a.downloading.zip.downloading", "/d/a.downloading.zip"},
      {"/d/sub.downloading/a.zip.downloading", "/d/sub.downloading/a.zip"},
      {"/d/x.downloading.downloading", "/d/x.downloading"},
      {"/d/a.zip", "/d/a.zip"},
  };
  for (const auto& [path, final_path] : finals)
    EXPECT_EQ(pagecore::FinalDownloadPath(path), final_path) << path;
}

TEST(DownloadRules, MissingSubFoldersAreCreatedPrivateAndLinksRefused) {
  testsupport::TempDir dir;
  const std::string root = dir.path() + "/";
  ASSERT_TRUE(pagecore::CreateTargetFolders(root, root + "hw/1/"));
  struct stat info {};
  // lstat does not follow links, so this proves that a real folder was made and not a link to one.
  ASSERT_EQ(lstat((root + "hw/1").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(pagecore::CreateTargetFolders(root, root + "hw/1/"));  // already there
  // The root itself needs nothing created and counts as success.
  EXPECT_TRUE(pagecore::CreateTargetFolders(root, root));

  // The link leads to an existing folder, so creating "x" through it would work if links were
  // followed. The refusal therefore comes from the link itself.
  const std::string outside = dir.MakeDir("outside");
  ASSERT_EQ(symlink(outside.c_str(), (root + "link").c_str()), 0);
  EXPECT_FALSE(pagecore::CreateTargetFolders(root, root + "link/x/"));
  // A regular file in a folder's place and a folder that does not lie below the root are refused
  // as well.
  dir.WriteFile("file", "x");
  EXPECT_FALSE(pagecore::CreateTargetFolders(root, root + "file/x/"));
  EXPECT_FALSE(pagecore::CreateTargetFolders(root, "/elsewhere/"));
}

// The comparison is strict: 5000 ms is 5 seconds, so 5 seconds without speed is not yet a stall
// and 6 is. A time-out of zero or less turns the check off.
TEST(DownloadRules, StallNeedsMoreWholeSecondsThanTheTimeOut) {
  struct Case {
    int64_t seconds_without_speed;
    int32_t timeout_ms;
    bool stalled;
  } cases[] = {
      {5, 5000, false},  {6, 5000, true},  {60, 60000, false},
      {61, 60000, true}, {1000, 0, false}, {1000, -1, false},
  };
  for (const Case& c : cases) {
    // The start time of 100 is arbitrary; the expected results depend only on the difference
    // between the two times.
    EXPECT_EQ(pagecore::IsDownloadStalled(100, 100 + c.seconds_without_speed, c.timeout_ms),
              c.stalled)
        << c.seconds_without_speed << " " << c.timeout_ms;
  }
}

// Plain narrowing would keep the low 32 bits, turning 2147483648 negative and 5 << 32 into 0.
// Clamping keeps the sign and reports the nearest limit.
TEST(DownloadRules, CountsAreHeldAtThe32BitLimits) {
  struct Case {
    int64_t value;
    int32_t expected;
  } cases[] = {
      {0, 0},
      {-1, -1},
      {INT32_MAX, INT32_MAX},
      {2147483648LL, INT32_MAX},
      {5LL << 32, INT32_MAX},
      {-(5LL << 32), INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagecore::ClampToInt32(c.value), c.expected) << c.value;
}

TEST(DownloadMd5Check, HashesOffTheUiThreadAndAnswersOnIt) {
  cefshim::fakes::FakeThreads threads;
  testsupport::TempDir dir;
  const std::string path = dir.WriteFile("a.zip", "abc");
  struct Case {
    std::string expected;
    bool matches;
  } cases[] = {
      {"900150983cd24fb0d6963f7d28e17f72", true},
      {"900150983CD24FB0D6963F7D28E17F72", false},  // upper case never matches
      {"00000000000000000000000000000000", false},
      {"", true},
  };
  for (const Case& c : cases) {
    int answers = 0;
    // Starts as the opposite of the expected result, so the later comparison passes only if the
    // callback really wrote it.
    bool matches = !c.matches;
    bool on_ui = false;
    // The callback writes to locals of this loop pass, so the pass has to wait for it before going
    // on.
    pagecore::CheckDownloadMd5(path, c.expected, [&](bool m) {
      ++answers;
      matches = m;
      on_ui = CefCurrentlyOn(TID_UI);
    });
    // The hash is computed on another thread, so its answer may not be queued yet when tasks are
    // first run. Each poll therefore runs the queued tasks again, for up to 5000 ms.
    ASSERT_TRUE(testsupport::PollUntil(
        [&] {
          threads.RunUntilIdle();
          return answers > 0;
        },
        5000));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(matches, c.matches) << c.expected;
    EXPECT_TRUE(on_ui);
  }
}

TEST(CrashUserInfoFile, WritesBothIdsScrambledAndPrivate) {
  testsupport::TempDir dir;
  const std::string path = dir.Path("user.tmp");
  // The instance is shared by the whole process, so the path set here stays in force until it is
  // cleared at the end of the test.
  comm::CrashUserInfoFile* file = comm::CrashUserInfoFile::GetInstance();
  file->SetPathForTesting(path);
  ASSERT_TRUE(file->SetUid("u42"));
  // Setting one id must keep the other: after both calls the file holds uid and cid together.
  ASSERT_TRUE(file->SetCid("c7"));

  std::string raw;
  ASSERT_TRUE(crashkit::ReadOwnedFile(path, &raw));
  // Scrambling is its own inverse under the same key, so applying it to the raw bytes gives back
  // the JSON text.
  EXPECT_EQ(crashkit::ScrambleUserInfo(raw, comm::CrashUserInfoFile::Key()),
            R"({"cid":"c7","uid":"u42"})");
  EXPECT_EQ(raw.find("u42"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A link planted at the name is replaced, never written through.
  const std::string victim = dir.WriteFile("victim", "keep");
  // symlink fails if the name exists, so the file written above has to go first.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_TRUE(file->SetUid("u43"));
  EXPECT_EQ(testsupport::ReadFile(victim), "keep");
  // lstat looks at the name itself: a regular file here means the link was replaced, where stat
  // would have reported the victim's type.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  file->SetPathForTesting(std::string());
}

// The file's name is fixed. In a temporary folder every user can write (/tmp), another
// user's file of that name, which this user can neither replace nor trust, must not keep
// this user's ids from being written.
TEST(CrashUserInfoFile, AnotherUsersFileInASharedTemporaryFolderKeepsNothingOut) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  testsupport::TempDir dir;
  // The other user has to pass through this folder to reach "tmp" and "run" below it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir.MakeDir("tmp");
  // The sticky bit lets every user create files here, but lets a user remove or rename only their
  // own.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // as /tmp
  const std::string runtime = dir.MakeDir("run");
  // The runtime folder belongs to the other user and is closed to the rest, which leaves that user
  // one private place to write.
  ASSERT_EQ(chown(runtime.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  // This process (root) stands for the user who was first; the other user is the one whose
  // client writes its ids afterwards.
  const std::string first = dir.WriteFile("tmp/{4E023545F9D9451C88A822D51FEA3C7F}.TMP", "x");
  ASSERT_EQ(chmod(first.c_str(), 0600), 0);
  const int result = testsupport::RunAsOtherUser([&] {
    setenv("TMPDIR", shared.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    comm::CrashUserInfoFile* file = comm::CrashUserInfoFile::GetInstance();
    // Drops any path set by hand, so that the location follows from the two variables set above.
    file->SetPathForTesting(std::string());
    // Failures come back as numbers: 1 for a failed write, 2 for a failed read, 3 for wrong
    // content.
    if (!file->SetUid("u42") || !file->SetCid("c9"))
      return 1;
    std::string raw;
    if (!crashkit::ReadOwnedFile(crashkit::UserInfoFilePath(), &raw))
      return 2;
    return crashkit::ScrambleUserInfo(raw, comm::CrashUserInfoFile::Key()) ==
                   R"({"cid":"c9","uid":"u42"})"
               ? 0
               : 3;
  });
  // Being unable to switch user is told apart from the callback's own codes, so it is not mistaken
  // for a failure to write the ids.
  ASSERT_NE(result, testsupport::kCannotActAsOtherUser) << "cannot switch to uid 65534";
  EXPECT_EQ(result, 0);
  // The first user's file must come through unchanged.
  EXPECT_EQ(testsupport::ReadFile(first), "x");
}

}  // namespace
