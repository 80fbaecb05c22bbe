// Files replaced whole when the write cannot be done: the disk fills part-way, or the folder
// takes no new file. The call reports the failure with its errno, the old file is left as
// it was, and no temporary file stays behind.
#include "base/os/private_files.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedFileSizeLimit;
using testsupport::TempDir;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return names;
}

TEST(WriteFileReplacing, AFailedWriteKeepsTheOldFileWholeAndReportsWhy) {
  struct Case {
    const char* name;
    off_t size_limit;      // 0: none; else no file may grow past it (a full disk)
    bool file_for_folder;  // the target's folder is a file: no file can be made in it
    int expected_error;
  };
  const Case cases[] = {
      {"the disk fills part-way", 16, false, EFBIG},
      {"the folder takes no file", 0, true, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder =
        c.file_for_folder ? dir.WriteFile("config", "a file") : dir.MakeDir("config");
    const std::string target = folder + "/settings.json";
    if (!c.file_for_folder)
      dir.WriteFile("config/settings.json", "{\"old\":true}");
    int error = 0;
    bool written = true;
    {
      std::optional<ScopedFileSizeLimit> full;
      if (c.size_limit)
        full.emplace(c.size_limit);
      written = plat::WriteFileReplacing(target, std::string(4096, 'n'), 0600, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.expected_error);
    if (!c.file_for_folder) {
      EXPECT_EQ(ReadFile(target), "{\"old\":true}");
      EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.json"});
    }
  }
}

}  // namespace
