#include "pagehost/net/file_downloader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/girder/tls_policy.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// The loopback server speaks plain http, which only the configured test host may use.
class FileDownloaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_TRUE(server_.Start());
    girder::SetTlsInsecureHost("127.0.0.1");
    // The closing slash matters because the tests append file names to this string directly.
    folder_ = dir_.path() + "/";
  }
  void TearDown() override { girder::SetTlsInsecureHost(""); }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // The iteration order is unspecified, so a comparison with a list of several names would need
    // sorting first.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  LoopbackHttpServer server_;
  testsupport::TempDir dir_;
  std::string folder_;
};

TEST_F(FileDownloaderTest, UrlEndingInSlashIsStoredAsPackageZip) {
  Reply reply;
  reply.body = "zip bytes";
  server_.SetReply("/", reply);
  FileDownloader downloader;
  EXPECT_EQ(downloader.Download(server_.Url("/"), folder_), 0);
  EXPECT_EQ(testsupport::ReadFile(folder_ + "package.zip"), "zip bytes");
  // Comparing the whole listing also shows that no temporary file stays behind after a success.
  EXPECT_EQ(Files(), std::vector<std::string>{"package.zip"});
}

TEST_F(FileDownloaderTest, NamesTheFileAfterTheLastSegmentAndReplacesAnOldCopy) {
  Reply reply;
  reply.body = "new";
  server_.SetReply("/files/setup.bin", reply);
  // The old copy is in place before the download, so the test fails if the downloader keeps it,
  // appends to it or refuses to overwrite it.
  dir_.WriteFile("setup.bin", "old");
  FileDownloader downloader;
  EXPECT_EQ(downloader.Download(server_.Url("/files/setup.bin"), folder_), 0);
  EXPECT_EQ(testsupport::ReadFile(folder_ + "setup.bin"), "new");
}

TEST_F(FileDownloaderTest, NotFoundGivesMinusOneAndLeavesTheTemporaryFile) {
  Reply reply;
  reply.status = 404;
  reply.body = "missing";
  server_.SetReply("/gone.zip", reply);
  FileDownloader downloader;
  EXPECT_EQ(downloader.Download(server_.Url("/gone.zip"), folder_), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "gone.zip"));
  // The path is asked of the downloader after the call. Together with the check above, it shows
  // that an error body never appears under the final name.
  EXPECT_TRUE(std::filesystem::exists(downloader.temporary_path()));
}

// A refused download prints the answer's headers for support, but not the cookies the
// server set: their values are masked, every other header stays as it came.
TEST_F(FileDownloaderTest, TheHeadersOfARefusedDownloadArePrintedWithoutCookieValues) {
  Reply reply;
  // The two spellings check that the header name is matched without regard to case and is printed
  // as the server wrote it.
  reply.status = 403;
  reply.headers = {{"Set-Cookie", "sid=cookievalue71; Path=/"},
                   {"SET-COOKIE", "other=cookievalue72"},
                   {"X-Reason", "quota"}};
  server_.SetReply("/denied.zip", reply);
  FileDownloader downloader;
  testing::internal::CaptureStdout();
  // The result is kept and checked only after the capture has ended, so that a failure message is
  // not swallowed with the captured output.
  const int32_t result = downloader.Download(server_.Url("/denied.zip"), folder_);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, -1);
  EXPECT_NE(out.find("403"), std::string::npos) << out;
  EXPECT_NE(out.find("X-Reason: quota"), std::string::npos) << out;
  EXPECT_NE(out.find("Set-Cookie: ***"), std::string::npos) << out;
  EXPECT_NE(out.find("SET-COOKIE: ***"), std::string::npos) << out;
  EXPECT_EQ(out.find("cookievalue71"), std::string::npos) << out;
  EXPECT_EQ(out.find("cookievalue72"), std::string::npos) << out;
}

TEST_F(FileDownloaderTest, SlowBodyReportsGrowingProgressToTheEnd) {
  Reply reply;
  // Six delayed pieces spread the body over time, so that there are intermediate counts to
  // observe.
  reply.generated_size = 6 * Reply::kPieceBytes;
  reply.piece_delay_ms = 40;
  server_.SetReply("/drip.bin", reply);
  std::vector<double> seen;
  double last_total = 0;
  FileDownloader downloader;
  EXPECT_EQ(downloader.Download(server_.Url("/drip.bin"), folder_,
                                [&](double total, double now, double, double) {
                                  // The same count may be reported repeatedly. Only consecutive
                                  // repeats are dropped, so a count that went backwards would
                                  // still be stored and fail the is_sorted check.
                                  if (seen.empty() || now != seen.back())
                                    seen.push_back(now);
                                  last_total = total;
                                  return 0;
                                }),
            0);
  // Fewer than the six pieces sent, because several may arrive between two progress calls.
  EXPECT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), static_cast<double>(reply.generated_size));
  EXPECT_EQ(last_total, static_cast<double>(reply.generated_size));
  EXPECT_EQ(std::filesystem::file_size(folder_ + "drip.bin"), reply.generated_size);
}

TEST_F(FileDownloaderTest, ProgressFunctionCanStopTheTransfer) {
  Reply reply;
  reply.generated_size = 8 * Reply::kPieceBytes;
  reply.piece_delay_ms = 30;
  server_.SetReply("/drip.bin", reply);
  FileDownloader downloader;
  // The function returns 0 until the first bytes arrive and -1 after that. A non-zero return makes
  // libcurl abort, and the downloader passes on its error code.
  EXPECT_EQ(
      downloader.Download(server_.Url("/drip.bin"), folder_,
                          [](double, double now, double, double) { return now > 0 ? -1 : 0; }),
      CURLE_ABORTED_BY_CALLBACK);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "drip.bin"));
}

TEST_F(FileDownloaderTest, PlainHttpIsRefusedForAnyOtherHost) {
  // Withdraws the permission given in SetUp while the server keeps running, so a request count of
  // 0 proves that the refusal came before anything was sent.
  girder::SetTlsInsecureHost("");
  FileDownloader downloader;
  EXPECT_EQ(downloader.Download(server_.Url("/"), folder_), CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(Files().empty());
}

TEST(FileDownloaderName, TakesTheLastSegmentWhole) {
  // A URL without a slash gets the same fallback name as one that ends in a slash, and a query
  // string stays part of the name.
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://cdn.example/a/b/setup.exe", "setup.exe"},
      {"https://cdn.example/a/", "package.zip"},
      {"no-slash", "package.zip"},
      {"https://cdn.example/get?f=1", "get?f=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileDownloader::FileNameFor(c.url), c.name) << c.url;
}

}  // namespace
