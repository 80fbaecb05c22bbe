// The engine's log file: lines land in the file while it takes them, and a line the file
// cannot take (a full disk) goes to stderr instead of being lost.
#include "browser/engine_log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "include/base/cef_logging.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EngineLogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { cefshim::CloseEngineLogFile(); }
};

TEST_F(EngineLogFileTest, LineGoesToTheFileAndNotToStderr) {
  char folder[] = "/tmp/engine_log_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/engine.log";
  ASSERT_TRUE(cefshim::OpenEngineLogFile(path));
  testing::internal::CaptureStderr();
  LOG(WARNING) << "kept in the file";
  const std::string err = testing::internal::GetCapturedStderr();
  cefshim::CloseEngineLogFile();
  EXPECT_NE(ReadAll(path).find("kept in the file\n"), std::string::npos);
  EXPECT_EQ(err.find("kept in the file"), std::string::npos);
  unlink(path.c_str());
  rmdir(folder);
}

TEST_F(EngineLogFileTest, LineTheFileCannotTakeGoesToStderr) {
  // Every write to /dev/full fails with ENOSPC, as on a full disk.
  ASSERT_TRUE(cefshim::OpenEngineLogFile("/dev/full"));
  testing::internal::CaptureStderr();
  LOG(WARNING) << "no room for this line";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no room for this line\n"), std::string::npos) << err;
}

}  // namespace
