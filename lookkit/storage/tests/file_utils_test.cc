// The file utilities in a temporary folder: stream copies with progress and MD5, writing a
// stream into a file, folder sizes, parents, temporary siblings, rename over files and
// folders; and the text helpers (number reading, cut bounds, absent-as-empty equality).
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/model/util/text_utils.h"
#include "lookkit/storage/util/file_utils.h"
#include "lookkit/storage/util/folder_paths.h"
#include "lookkit/storage/util/string_util.h"
#include "lookkit/storage/util/value_convert_util.h"
#include "tests/support/temp_dir.h"

namespace lookhub::util {
namespace {

using tessel::foundation::io::file::FileManager;

// Checks path, stream and text helpers mostly through tables: a row holds the input and the exact
// result, and one loop runs the rows through the helper. Tests that touch the disk work in a
// TempDir of their own, and their steps share it, so files left by one step are the starting point
// of the next. The shared FileManager opens streams and tells whether a path exists, while file
// contents are read back separately to compare them with what was written.
const FileManager& Files() {
  return FileManager::getInstance();
}

// What one copy did. The callback calls are kept in order, so comparing the whole vector also
// catches a missing, extra or repeated report.
struct Copy {
  int64_t copied;
  std::string md5;
  std::vector<std::pair<int32_t, int64_t>> calls;
  std::string written;
};

// The total is passed on as given and need not match the content's size. Both file names are
// reused on every call, so out.bin has to start empty: after a 20,000-byte row, the empty input
// would otherwise read back the old bytes.
Copy CopyFile(const testsupport::TempDir& dir, const std::string& content, int64_t total) {
  Copy result;
  auto input = Files().openFileInputStream(dir.WriteFile("in.bin", content));
  auto output = Files().openFileOutputStream(dir.Path("out.bin"), false);
  result.md5 = FileUtils::copyStreamAndGetMd5(
      *input, *output, total,
      [&](int32_t percent, int64_t length) { result.calls.emplace_back(percent, length); });
  // The output stream is still in scope here and this function does not close it, so the bytes
  // must have reached the file by the time the copy returns.
  result.written = testsupport::ReadFile(dir.Path("out.bin"));
  return result;
}

TEST(FileUtilsCopy, ReportsPercentBelowTotalThenHundredOnce) {
  testsupport::TempDir dir;
  // Two chunks of 8,192 and a rest of 3,616, so the running count goes 8,192, 16,384, 20,000.
  const std::string bytes(20000, 'x');
  struct Case {
    std::string content;
    // Comes back unchanged as the second callback argument, even when it is 0 or -1; with those
    // totals only the closing 100 is reported.
    int64_t total;
    std::vector<std::pair<int32_t, int64_t>> calls;
  } cases[] = {
      // Full 8,192-byte chunks: 40.96 and 81.92 truncate; the third reaches the total.
      {bytes, 20000, {{40, 20000}, {81, 20000}, {100, 20000}}},
      {"", 20000, {{100, 20000}}},
      {bytes, 0, {{100, 0}}},
      {bytes, -1, {{100, -1}}},
      // A total smaller than the input: calls stop, the copy runs to the end.
      {bytes, 10000, {{81, 10000}, {100, 10000}}},
  };
  for (const Case& c : cases) {
    const Copy copy = CopyFile(dir, c.content, c.total);
    EXPECT_EQ(copy.calls, c.calls) << c.total << " " << c.content.size();
    EXPECT_EQ(copy.written, c.content);
  }
  // RFC 1321: the digest of exactly the bytes copied, lower-case hex.
  EXPECT_EQ(CopyFile(dir, "abc", 3).md5, "900150983cd24fb0d6963f7d28e17f72");
  // Empty input still gives a digest, that of zero bytes, not an empty string.
  EXPECT_EQ(CopyFile(dir, "", 0).md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileUtilsCopy, StreamToFileTruncatesAndLeavesInputOpen) {
  testsupport::TempDir dir;
  // Longer than the new content on purpose: without truncation the file would read "new content
  // that is longer".
  const std::string target = dir.WriteFile("target.bin", "old content that is longer");
  auto input = Files().openFileInputStream(dir.WriteFile("in.bin", "new"));
  EXPECT_EQ(FileUtils::streamToFile(target, *input), 3);
  EXPECT_EQ(testsupport::ReadFile(target), "new");
  // The stream stays with the caller, who closes it after the copy.
  input->close();
  // A folder where the file should go cannot be opened: nothing is written.
  auto again = Files().openFileInputStream(dir.WriteFile("in2.bin", "abc"));
  EXPECT_EQ(FileUtils::streamToFile(dir.MakeDir("folder"), *again), 0);
}

TEST(FileUtilsSize, SumsTreesAndEndsOnLinkLoops) {
  testsupport::TempDir dir;
  dir.WriteFile("tree/a.bin", std::string(10, 'a'));
  dir.WriteFile("tree/sub/b.bin", std::string(5, 'b'));
  dir.MakeDir("empty");
  // A link back to the top of the tree is not followed.
  ASSERT_EQ(symlink(dir.Path("tree").c_str(), dir.Path("tree/sub/loop").c_str()), 0);
  // 10 + 5: folders and the link itself add nothing to the sum.
  EXPECT_EQ(FileUtils::getFileSize(dir.Path("tree")), 15);
  EXPECT_EQ(FileUtils::getFileSize(dir.Path("tree/a.bin")), 10);
  EXPECT_EQ(FileUtils::getFileSize(dir.Path("empty")), 0);
  // A missing or absent path gives 0 just as an empty folder does, so a size of 0 does not show
  // that the path exists.
  EXPECT_EQ(FileUtils::getFileSize(dir.Path("missing")), 0);
  EXPECT_EQ(FileUtils::getFileSize(std::nullopt), 0);
}

TEST(FileUtilsPaths, ParentAndSuffixTakeEitherSeparator) {
  using Text = std::optional<std::string>;
  // The cut is at the last separator, which is dropped. "/x" therefore gives an empty string, not
  // "/", while "a.txt" has no separator and gives no parent at all.
  const std::pair<Text, Text> parents[] = {
      {"/e/1/a.txt", "/e/1"}, {"C:\\e\\1\\a.txt", "C:\\e\\1"}, {"a.txt", std::nullopt}, {"/x", ""},
      {"a/b/", "a/b"},        {std::nullopt, std::nullopt},
  };
  for (const auto& [path, parent] : parents)
    EXPECT_EQ(FileUtils::getParentDir(path), parent) << path.value_or("null");
  // The suffix goes before a trailing separator, so "/e/123/" names the sibling "/e/123_tmp/" and
  // not something inside the folder.
  const std::pair<Text, Text> suffixed[] = {
      {"/e/123", "/e/123_tmp"},
      {"/e/123/", "/e/123_tmp/"},
      {"C:\\e\\123\\", "C:\\e\\123_tmp\\"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [path, result] : suffixed)
    EXPECT_EQ(FileUtils::addPathSuffix(path, "_tmp"), result) << path.value_or("null");
}

TEST(FileUtilsRename, ReplacesFilesAndFolders) {
  testsupport::TempDir dir;
  // Onto an existing file.
  dir.WriteFile("from.txt", "new");
  dir.WriteFile("to.txt", "old");
  EXPECT_TRUE(FileUtils::rename(dir.Path("from.txt"), dir.Path("to.txt"), false));
  EXPECT_EQ(testsupport::ReadFile(dir.Path("to.txt")), "new");
  EXPECT_FALSE(Files().exists(dir.Path("from.txt")));
  // Onto an existing folder with content: the folder is replaced.
  dir.WriteFile("src/one.txt", "1");
  // Has a different name from the source's file, so that merging the two folders would leave it
  // behind and show up below.
  dir.WriteFile("dst/stale.txt", "stale");
  EXPECT_TRUE(FileUtils::rename(dir.Path("src"), dir.Path("dst"), true));
  EXPECT_EQ(testsupport::ReadFile(dir.Path("dst/one.txt")), "1");
  EXPECT_FALSE(Files().exists(dir.Path("dst/stale.txt")));
  EXPECT_FALSE(Files().exists(dir.Path("src")));
  // No source.
  EXPECT_FALSE(FileUtils::rename(std::nullopt, dir.Path("dst"), false));
  EXPECT_FALSE(FileUtils::rename(dir.Path("missing"), dir.Path("other"), false));
}

TEST(ValueConvertUtil, ReadsSignedDecimalOrGivesFallback) {
  // The whole text must be the number: nothing is trimmed and "12a" is not read as 12. One past
  // INT64_MAX gives the fallback instead of wrapping or clamping, while INT64_MIN must be read
  // although its digits alone do not fit a positive int64_t.
  const std::pair<std::optional<std::string>, int64_t> cases[] = {
      {"-7", -7},
      {"+7", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"12a", 99},
      {" 7", 99},
      {"7 ", 99},
      {"", 99},
      {std::nullopt, 99},
      {"9223372036854775808", 99},
      {"+", 99},
      {"-", 99},
      {"+-7", 99},
  };
  // No row that parses has the value 99, so the fallback cannot be mistaken for a number read.
  for (const auto& [text, value] : cases)
    EXPECT_EQ(ValueConvertUtil::convertStringToLong(text, 99), value) << text.value_or("null");
}

TEST(StringUtil, SubstringSafetyCheckCountsUtf16Units) {
  struct Case {
    std::optional<std::string> text;
    // Half-open bounds that pass when 0 <= start < end <= length; an empty cut such as 1 to 1 is
    // refused. The last two rows hold 6 UTF-8 bytes, 2 characters and 3 units: counting bytes
    // would wrongly accept an end of 4, counting characters would refuse 3.
    int32_t start, end;
    bool safe;
  } cases[] = {
      {"abc", 0, 3, true},
      {"abc", 1, 1, false},
      {"abc", 2, 4, false},
      {"abc", -1, 2, false},
      {"", 0, 0, false},
      {std::nullopt, 0, 1, false},
      // "é" is one unit, "😀" two.
      {"\xC3\xA9\xF0\x9F\x98\x80", 0, 3, true},
      {"\xC3\xA9\xF0\x9F\x98\x80", 0, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::substringSafetyCheck(c.text, c.start, c.end), c.safe)
        << c.text.value_or("null") << " " << c.start << " " << c.end;
  }
}

TEST(TextUtils, AbsentEqualsEmpty) {
  using Text = std::optional<std::string>;
  struct Case {
    // Pairs with one absent side appear in both orders, so a comparison that handles absence on
    // one side only would fail.
    Text a, b;
    bool equal;
  } cases[] = {
      {std::nullopt, "", true},           {"", std::nullopt, true},   {"ab", "ab", true},
      {"a", std::nullopt, false},         {std::nullopt, "a", false}, {"a", "b", false},
      {std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextUtils::equals(c.a, c.b), c.equal)
        << c.a.value_or("null") << "|" << c.b.value_or("null");
}

TEST(FolderPathsTest, NormalisesAndFindsDirectChildren) {
  struct Case {
    std::string path, folder;
    // Backslashes become slashes, repeated ones collapse and a trailing one goes, except in "/"
    // itself. Dot segments stay as they are: "x/fx/../y" is not resolved.
    std::string normalised;
    // Set only when the path lies exactly one segment below the folder; the folder itself, deeper
    // paths and the names "." and ".." give none.
    std::optional<std::string> child;
  } cases[] = {
      {"x/fx/", "x/fx", "x/fx", std::nullopt},
      {"x//fx\\12345", "x/fx/", "x/fx/12345", "12345"},
      {"x/fx/12345/", "x/fx", "x/fx/12345", "12345"},
      {"x/fx/a/b", "x/fx", "x/fx/a/b", std::nullopt},
      {"x/fx/../y", "x/fx", "x/fx/../y", std::nullopt},
      {"x/fx/..", "x/fx", "x/fx/..", std::nullopt},
      {"x/fx/.", "x/fx", "x/fx/.", std::nullopt},
      {"/a", "/", "/a", "a"},
      {"/", "", "/", std::nullopt},
      {"a", "", "a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPaths::normalise(c.path), c.normalised) << c.path;
    // Gets the raw spellings, not the normalised ones, so "x//fx\12345" must still be found as
    // "12345" in "x/fx/".
    EXPECT_EQ(FolderPaths::childName(c.path, c.folder), c.child) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace lookhub::util
