// The file layer in a temporary folder: paths with either separator, folders, renames,
// removal, streams and their buffer boundaries, and unpacking an archive made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/foundation/io/streams.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel::foundation::IllegalArgumentException;
using tessel::foundation::IndexOutOfBoundsException;
using namespace tessel::foundation::io::file;
using testsupport::ReadFile;
using testsupport::TempDir;

// The tests share this one instance, so what keeps them apart is the separate TempDir each one
// works in.
FileManager& Files() {
  return FileManager::getInstance();
}

bool IsDir(const std::string& path) {
  // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
  // counts as none.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds a zip archive with libzip: each pair is an entry name and its content; a name
// ending in "/" is a folder entry.
void MakeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
  // with an archive that is missing or incomplete.
  ASSERT_NE(archive, nullptr);
  // A deque does not move its elements when it grows at the end, so the pointers already handed to
  // libzip stay valid. A vector could reallocate and leave them dangling.
  std::deque<std::string> contents;
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    // libzip reads the data when the archive is closed: keep it until then.
    const std::string& kept = contents.emplace_back(content);
    // The final 0 tells libzip not to free the buffer, which belongs to the deque.
    zip_source_t* source = zip_source_buffer(archive, kept.data(), kept.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk here, while the buffers in contents are still alive.
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(FileManagerTest, FileNameTakesTheLastElement) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> expected;
  } cases[] = {
      {"a\\b\\c.zip", "c.zip"}, {"c.zip", "c.zip"},           {"a\\b\\", ""}, {"a/b", "b"},
      {"a/b\\c", "c"},          {std::nullopt, std::nullopt},
  };
  // Both separators count, whichever comes last: "a/b\\c" gives "c". A path that ends in a
  // separator has an empty name, while an absent path stays absent.
  for (const Case& c : cases)
    EXPECT_EQ(Files().fileName(c.path), c.expected) << c.path.value_or("<none>");
}

TEST(FileManagerTest, JoinFileSeperatorAddsOneSeparator) {
  EXPECT_EQ(joinFileSeperator("/data"), "/data/");
  EXPECT_EQ(joinFileSeperator("/data/"), "/data/");
  // A backslash at the end already counts as a separator, so no slash is added after it.
  EXPECT_EQ(joinFileSeperator("C:\\data\\"), "C:\\data\\");
}

TEST(FileManagerTest, MkdirCreatesEveryLevelOwnerOnly) {
  TempDir dir;
  // Both separators are mixed on purpose; the levels are then checked through native paths.
  const std::string path = dir.path() + "\\a\\b/c";
  EXPECT_TRUE(Files().mkdir(path, false));
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    const std::string native = dir.Path(level);
    ASSERT_TRUE(IsDir(native)) << native;
    struct stat st;
    stat(native.c_str(), &st);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << native;
  }
  // The mode is loosened first so that the second mkdir has something to restore; otherwise
  // finding 0700 afterwards would prove nothing.
  chmod(dir.Path("a/b/c").c_str(), 0755);
  EXPECT_TRUE(Files().mkdir(path, true));  // again: only the permissions change
  struct stat st;
  stat(dir.Path("a/b/c").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileManagerTest, FileDescribesFilesAndFolders) {
  TempDir dir;
  dir.WriteFile("f.txt", "hello");
  auto meta = Files().file(dir.path() + "\\f.txt");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->type, FileType::Regular);
  EXPECT_EQ(meta->size, std::optional<int64_t>(5));
  EXPECT_EQ(meta->name, "f.txt");
  // The path comes back as the caller wrote it, backslash included, although the file was found
  // through its native form.
  EXPECT_EQ(meta->absolutePath.get_path(), dir.path() + "\\f.txt");
  // Both times are left unset even for a file that exists, so callers must not count on them.
  EXPECT_FALSE(meta->createdAt.has_value());
  EXPECT_FALSE(meta->modifiedAt.has_value());
  auto folder = Files().file(dir.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->type, FileType::Directory);
  EXPECT_FALSE(Files().file(dir.Path("missing")).has_value());
  EXPECT_FALSE(Files().file(std::optional<FilePathComponent>()).has_value());
  EXPECT_TRUE(Files().exists(dir.Path("f.txt")));
  EXPECT_FALSE(Files().exists(std::optional<std::string>()));
}

TEST(FileManagerTest, RemoveDeletesATreeWithoutFollowingLinks) {
  TempDir dir;
  dir.WriteFile("tree/a.txt", "a");
  dir.WriteFile("tree/sub/b.txt", "b");
  dir.WriteFile("outside/keep.txt", "keep");
  // The link inside the tree leads to a folder beside it. Removal has to delete the link itself;
  // going through it would also delete keep.txt.
  ASSERT_EQ(symlink(dir.Path("outside").c_str(), dir.Path("tree/link").c_str()), 0);
  EXPECT_TRUE(Files().remove(dir.path() + "\\tree"));
  EXPECT_FALSE(Files().exists(dir.Path("tree")));
  EXPECT_EQ(ReadFile(dir.Path("outside/keep.txt")), "keep");
  // Nothing is left at this path, and removing nothing reports false.
  EXPECT_FALSE(Files().remove(dir.Path("tree")));
  EXPECT_TRUE(Files().remove(dir.Path("outside/keep.txt")));
}

TEST(FileManagerTest, RenameFileReplacesTheTarget) {
  TempDir dir;
  dir.WriteFile("a", "new");
  dir.WriteFile("b", "old");
  EXPECT_TRUE(
      Files().renameFile(FilePathComponent(dir.Path("a")), FilePathComponent(dir.Path("b"))));
  EXPECT_EQ(ReadFile(dir.Path("b")), "new");
  EXPECT_FALSE(Files().exists(dir.Path("a")));
  // A missing source still clears the target, and fails.
  EXPECT_FALSE(
      Files().renameFile(FilePathComponent(dir.Path("a")), FilePathComponent(dir.Path("b"))));
  EXPECT_FALSE(Files().exists(dir.Path("b")));
  // A folder moved over a folder with content.
  dir.WriteFile("new/x", "1");
  // The target folder is not empty, a case in which a plain POSIX rename fails, so the old folder
  // has to go first. That y is gone afterwards shows that the folders are replaced and not merged.
  dir.WriteFile("cur/y", "2");
  EXPECT_TRUE(
      Files().renameFile(FilePathComponent(dir.Path("new")), FilePathComponent(dir.Path("cur"))));
  EXPECT_EQ(ReadFile(dir.Path("cur/x")), "1");
  EXPECT_FALSE(Files().exists(dir.Path("cur/y")));
  EXPECT_FALSE(Files().renameFile(std::nullopt, FilePathComponent(dir.Path("cur"))));
}

// The mount point of a mounted ext4 whose journal runs in ordered mode (its options in
// /proc/fs/ext4 say "data=ordered"), or "" when there is none.
std::string OrderedExt4MountPoint() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super
    std::istringstream fields(line);
    std::string field, mountPoint, type, source;
    // The fifth field is the mount point, so the last value kept is the right one: "41 25 8:3 /
    // /home" leaves "/home".
    for (int i = 0; i < 5 && fields >> field; ++i)
      mountPoint = field;
    // The number of optional fields varies from line to line, so the type and source can only be
    // found by reading up to the lone "-".
    while (fields >> field && field != "-") {
    }
    // The kernel writes a space in a mount point as an octal escape. Such a name is not decoded
    // here, so it fails the folder check and the mount is passed over.
    if (!(fields >> type >> source) || type != "ext4" || !IsDir(mountPoint))
      continue;
    char device[PATH_MAX];
    // The source may be a link, as with /dev/mapper names. The folders in /proc/fs/ext4 carry the
    // kernel's device name, such as dm-0, so the link is resolved first.
    if (!realpath(source.c_str(), device))
      continue;
    const std::string name = std::filesystem::path(device).filename();
    std::ifstream options("/proc/fs/ext4/" + name + "/options");
    std::string option;
    // If the options file cannot be opened, the first getline fails and the search moves on to the
    // next mount.
    while (std::getline(options, option)) {
      if (option == "data=ordered")
        return mountPoint;
    }
  }
  return "";
}

// One sync per commit is safe only where one ordered log carries every metadata change;
// any other file system, or a folder that cannot be examined, gets a sync per step.
TEST(FileSyncTest, OnlyAJournalledExt4CountsAsOneOrderedLog) {
  TempDir dir;
  struct Case {
    std::string folder;
    bool ordered;
  };
  std::vector<Case> cases = {
      {"/proc", false}, {"/dev/shm", false}, {"/sys", false}, {dir.Path("missing"), false}};
  const std::string ext4 = OrderedExt4MountPoint();
  // The positive case depends on the machine, so it is added only where such a mount was found.
  if (!ext4.empty())
    cases.push_back({ext4, true});
  for (const Case& c : cases)
    EXPECT_EQ(hasOrderedMetadataLog(c.folder), c.ordered) << c.folder;
  // The skip comes after the loop, so the negative cases have been checked by the time it is
  // reported.
  if (ext4.empty())
    GTEST_SKIP() << "no ext4 with an ordered-mode journal is mounted here: only the other "
                    "file systems were checked";
}

TEST(FileSyncTest, WriteOutFileNeedsAnExistingFile) {
  TempDir dir;
  dir.WriteFile("value", std::string(4096, 'v'));
  EXPECT_TRUE(writeOutFile(dir.Path("value")));
  // Syncing must leave the content as it was.
  EXPECT_EQ(ReadFile(dir.Path("value")), std::string(4096, 'v'));
  EXPECT_FALSE(writeOutFile(dir.Path("missing")));
}

TEST(FileManagerTest, TouchCreatesOnlyNewFiles) {
  TempDir dir;
  dir.WriteFile("exists", "data");
  // False here means that the file was already there. Its content must survive, so touch may not
  // open it in a way that truncates it.
  EXPECT_FALSE(Files().touch(dir.Path("exists")));
  EXPECT_EQ(ReadFile(dir.Path("exists")), "data");
  EXPECT_TRUE(Files().touch(dir.Path("new")));
  EXPECT_EQ(Files().file(dir.Path("new"))->size, std::optional<int64_t>(0));
}

TEST(FileManagerTest, ByAppendingJoinsOnlyToAnExistingPath) {
  TempDir dir;
  auto joined = FilePathComponent(dir.path()).byAppending("x");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->get_path(), dir.path() + "/x");
  // The base must exist: a missing folder or a component without a path gives no result instead of
  // a path that leads nowhere.
  EXPECT_FALSE(FilePathComponent(dir.Path("missing")).byAppending("x").has_value());
  EXPECT_FALSE(FilePathComponent().byAppending("x").has_value());
}

TEST(FileStreamTest, ReadsStopAtTheMeasuredLength) {
  TempDir dir;
  struct Case {
    size_t size;
    std::vector<int32_t> reads;
  } cases[] = {
      {2500, {1024, 1024, 452, 0}},
      {2048, {1024, 1024, 0}},
      {1023, {1023, 0}},
      {1, {1, 0}},
  };
  for (const Case& c : cases) {
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i)
      content[i] = static_cast<char>(i * 7);
    const std::string path = dir.WriteFile("f" + std::to_string(c.size), content);
    auto stream = Files().openFileInputStream(path);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->get_fileLength(), static_cast<int64_t>(c.size));
    Bytes buffer(1024);
    std::string got;
    for (int32_t expected : c.reads) {
      const int32_t n = stream->read(buffer, 0, 1024);
      EXPECT_EQ(n, expected) << c.size;
      // A result of 0 or -1 adds nothing; with -1 the end of the range would lie before its start.
      if (n > 0)
        got.append(buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(got, content);
    stream->close();
    // A closed stream returns -1, whereas an open one that has reached its measured length returns
    // 0. Callers that loop must stop on both.
    EXPECT_EQ(stream->read(buffer, 0, 1024), -1);
  }
}

TEST(FileStreamTest, EmptyAndMissingFiles) {
  TempDir dir;
  const std::string empty = dir.WriteFile("empty", "");
  auto stream = Files().openFileInputStream(empty);
  ASSERT_NE(stream, nullptr);
  Bytes buffer(16);
  testing::internal::CaptureStdout();
  // An empty file opens normally, but its first read gives -1 and prints a message, unlike the 0
  // returned at the end of a file with content.
  EXPECT_EQ(stream->read(buffer, 0, 16), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file length is 0!\n");

  // One capture spans the three failed opens, so their messages must also appear in the order of
  // the calls.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Files().openFileInputStream(dir.Path("missing")), nullptr);
  EXPECT_EQ(Files().openFileInputStream(dir.path()), nullptr);  // a folder is no file
  EXPECT_EQ(Files().openFileOutputStream(dir.Path("no/such/dir/f"), false), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "open file failed, path: " + dir.Path("missing") + "\nopen file failed, path: " +
                dir.path() + "\nopen file failed, path: " + dir.Path("no/such/dir/f") + "\n");

  FileInputStream unopened;
  EXPECT_FALSE(unopened.available());
  EXPECT_EQ(unopened.read(buffer, 0, 16), -1);
  // The range is checked before the state of the stream: 8 + 9 = 17 exceeds the 16-byte buffer, so
  // this throws although a valid read would just return -1.
  EXPECT_THROW(unopened.read(buffer, 8, 9), IndexOutOfBoundsException);
}

TEST(FileStreamTest, AFileThatShrankGivesNoStaleBytes) {
  TempDir dir;
  const std::string path = dir.WriteFile("f", std::string(3000, 'x'));
  auto stream = Files().openFileInputStream(path);
  ASSERT_NE(stream, nullptr);
  // The file shrinks after its length was measured as 3000. The read must report the 100 bytes
  // really obtained, and the next one gives -1 because the data ended before the measured length.
  ASSERT_EQ(truncate(path.c_str(), 100), 0);
  Bytes buffer(1024, 0);
  EXPECT_EQ(stream->read(buffer, 0, 1024), 100);
  EXPECT_EQ(stream->read(buffer, 0, 1024), -1);
}

TEST(FileStreamTest, OutputStreamsTruncateOrAppend) {
  TempDir dir;
  const std::string path = dir.WriteFile("out", "previous");
  const Bytes abc = {'a', 'b', 'c'};
  auto out = Files().openFileOutputStream(path, false);
  ASSERT_NE(out, nullptr);
  out->write(abc, 1, 2);
  // 2 + 2 passes the end of the three bytes. The file holds just "bc" afterwards, so the refused
  // write left nothing behind.
  EXPECT_THROW(out->write(abc, 2, 2), IndexOutOfBoundsException);
  out->close();
  EXPECT_EQ(ReadFile(path), "bc");

  auto more = std::make_shared<TotalLengthOutputStream>(Files().openFileOutputStream(path, true));
  more->write(abc, 0, 3);
  more->write(abc, 0, 1);
  more->flush();
  // The total counts what went through this wrapper, 3 + 1 = 4, and not the two bytes that were in
  // the file before it was opened for appending.
  EXPECT_EQ(more->get_totalLength(), 4);
  more->close();
  EXPECT_EQ(ReadFile(path), "bcabca");

  auto input = Files().openFileInputStream(path);
  EXPECT_EQ(Files().inputStreamToString(*input), "bcabca");
  EXPECT_FALSE(input->available());
}

TEST(FileStreamTest, WriterSharesTheStreamsFileAndClosesItOnce) {
  TempDir dir;
  const std::string path = dir.Path("w");
  auto out = Files().openFileOutputStream(path, false);
  ZvFileOutStreamWriter writer(*out);
  writer.write("line one\n");
  writer.append("two");
  // This write goes past the writer to the stream itself. The "!" still lands after "two", so text
  // given to the writer must not be held back in a buffer of its own.
  out->write(Bytes{'!'}, 0, 1);
  writer.close();
  out->close();  // already closed through the writer: nothing happens
  writer.close();
  EXPECT_EQ(ReadFile(path), "line one\ntwo!");
}

TEST(ByteArrayOutputStreamTest, GrowsAsNeededAndChecksRanges) {
  EXPECT_THROW(
      {
        try {
          ByteArrayOutputStream negative(-1);
        } catch (const IllegalArgumentException& e) {
          EXPECT_STREQ(e.what(), "Negative initial size: -1");
          // The inner catch checks the message, and rethrowing lets the outer EXPECT_THROW check
          // the type.
          throw;
        }
      },
      IllegalArgumentException);
  ByteArrayOutputStream sink(0);
  const Bytes data = {1, 2, 3, 4, 5};
  sink.write(data, 1, 3);
  // Growth has to work from a capacity of 0, where doubling alone would stay at 0. The first write
  // needs 3 bytes and the second 3 + 5 = 8, more than twice 3, so the capacity equals the need
  // both times.
  EXPECT_EQ(sink.capacity(), 3u);
  sink.write(data, 0, 5);
  EXPECT_EQ(sink.capacity(), 8u);
  EXPECT_EQ(sink.toByteArray(), (Bytes{2, 3, 4, 1, 2, 3, 4, 5}));
  // Against five bytes of data these are a negative offset, an offset past the end even with
  // length 0, a negative length, and 3 + 3 = 6.
  for (auto [offset, length] : {std::pair{-1, 1}, {6, 0}, {0, -1}, {3, 3}})
    EXPECT_THROW(sink.write(data, offset, length), IndexOutOfBoundsException);
  sink.set_count(0);
  EXPECT_TRUE(sink.toByteArray().empty());
}

TEST(UnzipTest, UnpacksAnArchiveMadeHere) {
  TempDir dir;
  const std::string zip = dir.Path("effect.zip");
  // "folder/deep/" has no entry of its own, so unpacking must create the missing parent folders of
  // a file.
  MakeZip(zip, {{"config.json", "{\"a\":1}"},
                {"folder/", ""},
                {"folder/deep/shader.glsl", std::string(100000, 's')},
                {"empty.txt", ""}});
  // The destination does not exist yet and is given with backslashes; unzip has to create both of
  // its levels.
  EXPECT_TRUE(Files().unzip(zip, dir.path() + "\\out\\effect"));
  EXPECT_EQ(ReadFile(dir.Path("out/effect/config.json")), "{\"a\":1}");
  EXPECT_EQ(ReadFile(dir.Path("out/effect/folder/deep/shader.glsl")), std::string(100000, 's'));
  EXPECT_TRUE(Files().exists(dir.Path("out/effect/empty.txt")));
  EXPECT_TRUE(IsDir(dir.Path("out/effect/folder")));
}

TEST(UnzipTest, RefusesBrokenArchivesAndEscapingEntries) {
  TempDir dir;
  // The text starts with the signature of a zip entry but has no central directory, so a check of
  // the first bytes alone would not be enough to refuse it.
  const std::string corrupt = dir.WriteFile("corrupt.zip", "PK\x03\x04 not really a zip");
  EXPECT_FALSE(Files().unzip(corrupt, dir.Path("out1")));
  EXPECT_FALSE(Files().unzip(dir.Path("missing.zip"), dir.Path("out2")));

  const std::string evil = dir.Path("evil.zip");
  // Joined to out3, this name would land beside it, at the very path checked below.
  MakeZip(evil, {{"../escaped.txt", "x"}});
  EXPECT_FALSE(Files().unzip(evil, dir.Path("out3")));
  EXPECT_FALSE(Files().exists(dir.Path("escaped.txt")));

  // A link planted in the destination is not written through.
  const std::string linked = dir.Path("linked.zip");
  MakeZip(linked, {{"sub/file.txt", "x"}});
  Files().mkdir(dir.Path("out4"));
  Files().mkdir(dir.Path("elsewhere"));
  // Writing out4/sub/file.txt through this link would create elsewhere/file.txt, so the parent
  // folders of an entry need checking as well as its name.
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), dir.Path("out4/sub").c_str()), 0);
  EXPECT_FALSE(Files().unzip(linked, dir.Path("out4")));
  EXPECT_FALSE(Files().exists(dir.Path("elsewhere/file.txt")));
}

}  // namespace
