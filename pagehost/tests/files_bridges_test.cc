// The "Downloader", "DB" and "Sys" objects on the engine layer's renderer fakes: page
// calls, their answers and the process messages they send, in a temporary HOME.
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/common/utf8.h"
#include "ceflib/common/config.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/files.h"
#include "pagehost/bridges/db_bridge.h"
#include "pagehost/bridges/download_bridge.h"
#include "pagehost/bridges/sys_bridge.h"
#include "pagehost/files/tests/raw_zip.h"
#include "pagehost/tests/fake_page_values.h"
#include "testing/renderer_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes a file, making its folders.
void Put(const std::string& path, const std::string& content) {
  // Folders that already exist are no error here, so a test can put several files into one folder.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // bridge finds the whole content on its next call.
  std::ofstream(path, std::ios::binary) << content;
}

// Gives each test a new page, bridge and page object. Call goes in as the page would, through the
// function that RegisterFunctions put on object_; answers come back as recorded calls of numbered
// page functions, which WaitForCalls reads as text. A function's number is therefore how a test
// tells one callback from another.
template <typename Bridge>
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    bridge_ = new Bridge(page_.context(), page_.browser());
    bridge_->RegisterFunctions(object_);
  }
  ~BridgeTest() override {
    // Released in the destructor's body, while the page and the renderer thread still exist; the
    // members go afterwards.
    bridge_->Release();
    bridge_ = nullptr;
  }

  CefRefPtr<CefV8Value> Call(const char* method, const CefV8ValueList& arguments) {
    return page_.CallFromPage(object_->GetValue(method), arguments).value;
  }
  // Runs renderer tasks until |function_id| has been called |count| times (bounded).
  std::vector<std::string> WaitForCalls(int64_t function_id, size_t count) {
    // Sleeps for at least 5 s in total before giving up. A timeout is not reported here: the list
    // comes back short and the caller's comparison fails.
    for (int i = 0; i < 1000; ++i) {
      thread_.RunUntilIdle();
      // With |count| 0 this holds after the first round, so the tasks are run once and whatever
      // was called is returned. Tests use that to show that a function was not called. Extra calls
      // are returned too, and an exact comparison catches them.
      if (page_.invocations().InvocationsOf(function_id).size() >= count)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> out;
    for (const auto& invocation : page_.invocations().InvocationsOf(function_id))
      out.push_back(Describe(invocation.arguments));
    return out;
  }

  // The order matters: the temporary home is made before the bridge and the page, and is removed
  // after them.
  testsupport::TempHome home_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<Bridge> bridge_;
  CefRefPtr<CefV8Value> object_;
};

using SysBridgeTest = BridgeTest<SysBridge>;

TEST_F(SysBridgeTest, AnswersThroughThePagesFunction) {
  // The returned true says that the call was accepted; the version itself arrives as an argument
  // of function 1.
  EXPECT_TRUE(Call("getOsVersion", {page_.MakePageFunction(1)})->GetBoolValue());
  std::vector<std::string> got = WaitForCalls(1, 1);
  ASSERT_EQ(1u, got.size());
  // Three decimal numbers joined by ".".
  int major = -1, minor = -1, build = -1;
  char end = 0;
  EXPECT_EQ(4, sscanf(got[0].c_str(), "\"%d.%d.%d%c", &major, &minor, &build, &end)) << got[0];
  EXPECT_EQ('"', end);

  EXPECT_TRUE(Call("getSystemDiskSize", {page_.MakePageFunction(2)})->GetBoolValue());
  got = WaitForCalls(2, 1);
  ASSERT_EQ(1u, got.size());
  int total_mb = 0;
  int free_mb = 0;
  ASSERT_EQ(2, sscanf(got[0].c_str(), "%d,%d", &total_mb, &free_mb)) << got[0];
  // Megabytes of the root file system; other programs change its free space meanwhile.
  struct statvfs fs;
  ASSERT_EQ(0, statvfs("/", &fs));
  // statvfs counts blocks in units of f_frsize. With 4096 bytes a block is 1/256 MB, so 262144
  // blocks make 1024 MB. The total is cut to a whole number and must match exactly.
  const double mb = static_cast<double>(fs.f_frsize) / 1048576.0;
  EXPECT_EQ(static_cast<int>(static_cast<double>(fs.f_blocks) * mb), total_mb);
  EXPECT_NEAR(static_cast<double>(fs.f_bavail) * mb, free_mb, 512);

  EXPECT_FALSE(Call("getOsVersion", {Str("not a function")})->GetBoolValue());
  EXPECT_FALSE(Call("getSystemDiskSize", {})->GetBoolValue());
  // A number in place of the function: the test asks for a boolean result and leaves its value
  // open.
  EXPECT_TRUE(Call("getSystemDiskSize", {Int(1)})->IsBool());
}

using DBBridgeTest = BridgeTest<DBBridge>;

TEST_F(DBBridgeTest, RowsArriveBeforeTheCompletionInTheOpenersContext) {
  EXPECT_TRUE(Call("openDB", {Str("page.db"), page_.MakePageFunction(1)})->IsUndefined());
  std::vector<std::string> opened = WaitForCalls(1, 1);
  ASSERT_EQ(1u, opened.size());
  // The success text carries the full path, so this also fixes where the database file lies: in
  // "database" under the cache folder.
  EXPECT_EQ("true,\"Opened database successfully:" + plat::WideToUtf8(util::GetCacheDirW()) +
                "/database/page.db\"",
            opened[0]);

  // Two statements in one string give one completion. The SELECT below is sent without waiting for
  // it, so its rows show that the calls run in the order they were made.
  Call("execSql",
       {Str("page.db"), Str("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, NULL), (2, 'x');"),
        page_.MakePageFunction(2)});
  Call("execSql", {Str("page.db"), Str("SELECT * FROM t"), page_.MakePageFunction(3)});
  EXPECT_EQ((std::vector<std::string>{"true,\"sql exec successfully\""}), WaitForCalls(2, 1));
  // Each row is one string argument holding a JSON object; the outer quotes are Describe's.
  // Numbers become text and NULL becomes an empty string. The completion is the third call of the
  // same function.
  EXPECT_EQ((std::vector<std::string>{R"("{"a":"1","b":""}")", R"("{"a":"2","b":"x"}")",
                                      "true,\"sql exec successfully\""}),
            WaitForCalls(3, 3));

  EXPECT_FALSE(Call("execSql", {Str("page.db"), Str("SELECT 1")})->GetBoolValue());
  // A database that was never opened gives no answer at all, unlike the bad name below, which is
  // answered with false and the name.
  EXPECT_TRUE(Call("execSql", {Str("never.db"), Str("SELECT 1"), page_.MakePageFunction(4)})
                  ->IsUndefined());
  Call("openDB", {Str("../x"), page_.MakePageFunction(5)});
  EXPECT_EQ((std::vector<std::string>{"false,\"invalid database name:../x\""}), WaitForCalls(5, 1));
  Call("closeDB", {Str("page.db"), page_.MakePageFunction(6)});
  EXPECT_EQ((std::vector<std::string>{"true,\"Close database successfully:page.db\""}),
            WaitForCalls(6, 1));
  // Looked at last, once the later open and close have been answered, so that a wrong call of
  // function 4 has had time to show up.
  EXPECT_TRUE(WaitForCalls(4, 0).empty());
}

using DownloadBridgeTest = BridgeTest<DownloadBridge>;

TEST_F(DownloadBridgeTest, FilesOfTheDownloadFolder) {
  // Names are appended without a separator, so this relies on the folder's text ending in "/".
  const std::string folder = plat::WideToUtf8(util::GetDownloadDir());
  Put(folder + "pkg/a.txt", "abc");

  // A leading "/" means the download folder, not the root, and is not doubled in the answer.
  EXPECT_EQ(folder + "pkg/a.txt",
            Call("isExist", {Str("/pkg/a.txt")})->GetStringValue().ToString());
  EXPECT_TRUE(Call("isExist", {Str("missing")})->IsUndefined());
  // A path with ".." is answered like a missing file, even where it leads back into a folder named
  // download.
  EXPECT_TRUE(Call("isExist", {Str("../download/pkg/a.txt")})->IsUndefined());
  EXPECT_FALSE(Call("isExist", {})->GetBoolValue());
  EXPECT_TRUE(Call("isExist", {Int(1)})->IsUndefined());
  // An empty name added to the folder would be the download folder itself, so it must be refused.
  EXPECT_FALSE(Call("deleteFile", {Str("")})->GetBoolValue());
  EXPECT_FALSE(Call("deleteFile", {})->GetBoolValue());

  // unzip calls back before it returns.
  Put(folder + "p.zip", ziptest::BuildZip({ziptest::FolderEntry("a/"), {"a/b.txt", "bee"}}));
  EXPECT_TRUE(Call("unzip", {Str("p.zip"), Str("t"), page_.MakePageFunction(1)})->IsUndefined());
  // The answer names the target folder without a closing "/".
  EXPECT_EQ((std::vector<std::string>{"0,\"" + folder + "t\""}), WaitForCalls(1, 1));
  Call("unzip", {Str("none.zip"), Str("t"), page_.MakePageFunction(2)});
  EXPECT_EQ((std::vector<std::string>{"-1,\"error\""}), WaitForCalls(2, 1));

  // The folder still holds a.txt, so deleting has to take the content along.
  EXPECT_TRUE(Call("deleteFile", {Str("pkg")})->GetBoolValue());
  EXPECT_TRUE(Call("isExist", {Str("pkg")})->IsUndefined());
}

TEST_F(DownloadBridgeTest, DownloadAsksTheBrowserUnlessTheFileIsThere) {
  const std::string folder = plat::WideToUtf8(util::GetDownloadDir());
  Put(folder + "have.bin", "abc");
  auto options = [&](const std::string& url, const std::string& path, const std::string& md5) {
    CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr, nullptr);
    o->SetValue("url", Str(url), V8_PROPERTY_ATTRIBUTE_NONE);
    o->SetValue("path", Str(path), V8_PROPERTY_ATTRIBUTE_NONE);
    // Without a digest the property is left out altogether, not set to an empty string.
    if (!md5.empty())
      o->SetValue("md5", Str(md5), V8_PROPERTY_ATTRIBUTE_NONE);
    return o;
  };
  // Digests are compared as text, case included: this spelling accepts the file on disk, the same
  // digits in upper case do not.
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";

  // Present with the lower-case digest: done at once, nothing sent.
  CefRefPtr<CefV8Value> id =
      Call("download", {options("http://h/have", "/have.bin", md5), page_.MakePageFunction(1),
                        page_.MakePageFunction(2)});
  ASSERT_TRUE(id->IsInt());
  EXPECT_EQ((std::vector<std::string>{"0,\"" + folder + "have.bin\""}), WaitForCalls(2, 1));
  EXPECT_TRUE(page_.outbox().names().empty());

  // Refused paths and bad arguments: undefined, nothing sent.
  EXPECT_TRUE(Call("download", {options("http://h/x", "../x", ""), page_.MakePageFunction(3),
                                page_.MakePageFunction(4)})
                  ->IsUndefined());
  EXPECT_TRUE(
      Call("download", {options("", "x", ""), page_.MakePageFunction(3), page_.MakePageFunction(4)})
          ->IsUndefined());
  EXPECT_TRUE(
      Call("download", {options("http://h/x", "x", ""), Str("f"), page_.MakePageFunction(4)})
          ->IsUndefined());
  // One check for the three refusals above, since a message from any of them would still be in the
  // outbox.
  EXPECT_TRUE(page_.outbox().names().empty());

  // The upper-case digest deletes the file and downloads it again; the newest call's
  // functions get the answers.
  const std::string upper = "900150983CD24FB0D6963F7D28E17F72";
  CefRefPtr<CefV8Value> first =
      Call("download", {options("http://h/have", "have.bin", upper), page_.MakePageFunction(5),
                        page_.MakePageFunction(6)});
  CefRefPtr<CefV8Value> second =
      Call("download", {options("http://h/have", "have.bin", upper), page_.MakePageFunction(7),
                        page_.MakePageFunction(8)});
  // Each call gets its own number, even for the same URL and path.
  EXPECT_EQ(first->GetIntValue() + 1, second->GetIntValue());
  // The test has run no renderer tasks since the calls, so the old file is gone by the time they
  // return.
  EXPECT_NE(0, access((folder + "have.bin").c_str(), F_OK));
  ASSERT_EQ(2u, page_.outbox().messages().size());
  CefRefPtr<CefListValue> sent = page_.outbox().messages()[0].message->GetArgumentList();
  EXPECT_EQ(constants::kMsgDownloadFile, page_.outbox().names()[0]);
  EXPECT_EQ("http://h/have", sent->GetString(0).ToString());
  EXPECT_EQ("have.bin", sent->GetString(1).ToString());
  EXPECT_EQ(upper, sent->GetString(2).ToString());
  // The options hold no such value; the bridge fills it in.
  EXPECT_EQ(60000, sent->GetInt(3));

  // Plays the browser's side. Slot 0 is the URL, slot 1 tells whether the download still runs, and
  // then come three numbers, or a result code and a text. No call number is sent, so the URL has
  // to find the waiting functions.
  auto answer = [&](bool in_progress, int a, int b, int c, const std::string& text) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(constants::kMsgDownloadFileProgress);
    CefRefPtr<CefListValue> list = m->GetArgumentList();
    list->SetString(0, "http://h/have");
    list->SetBool(1, in_progress);
    list->SetInt(2, a);
    if (in_progress) {
      list->SetInt(3, b);
      list->SetInt(4, c);
    } else {
      list->SetString(3, text);
    }
    bool handled = false;
    bridge_->OnProcessMessageReceived(page_.browser(), PID_BROWSER, m, handled);
    EXPECT_TRUE(handled);
  };
  answer(true, 10, 100, 5, "");
  answer(false, 0, 0, 0, folder + "have.bin");
  answer(false, 1, 0, 0, "late");  // the entry is gone: nothing more
  EXPECT_EQ((std::vector<std::string>{"10,100,5"}), WaitForCalls(7, 1));
  EXPECT_EQ((std::vector<std::string>{"0,\"" + folder + "have.bin\""}), WaitForCalls(8, 1));
  // The second call for the URL replaced these two functions, so neither progress nor the end
  // reaches them.
  EXPECT_TRUE(WaitForCalls(5, 0).empty());
  EXPECT_TRUE(WaitForCalls(6, 0).empty());
}

}  // namespace
