/*
 * Checks the ZIP writer by creating real archives in a temporary directory and reading them back
 * through minizip's own reader. ReadArchive turns an archive into a map from entry name to method,
 * flags, content and central extra field, and reports separately whether it reached the end of the
 * list. The remaining tests compare raw bytes, return codes or the suffix rule directly, because
 * no reader is needed for those.
 */
#include "base/common/zip_writer.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <map>

#include "base/common/utf8.h"
#include "tests/support/temp_dir.h"

namespace {

struct Entry {
  int method = -1;
  uLong flag = 0;
  std::string content;
  std::string central_extra;
};

// Every entry of the archive, read back with minizip's reader.
std::map<std::string, Entry> ReadArchive(const std::string& path, bool* ok) {
  std::map<std::string, Entry> out;
  *ok = false;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip)
    return out;
  int rc = unzGoToFirstFile(zip);
  // Only a full walk ends with UNZ_END_OF_LIST_OF_FILE. A break in the loop leaves rc at UNZ_OK,
  // so |ok| stays false even though |out| may hold the earlier entries.
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name[512];
    char extra[256];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), extra, sizeof(extra), nullptr, 0) !=
        UNZ_OK)
      break;
    Entry e;
    e.method = static_cast<int>(info.compression_method);
    e.flag = info.flag;
    e.central_extra.assign(extra, info.size_file_extra);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
      break;
    char buf[4096];
    int n;
    // The count is 0 at the end of the entry and negative on an error. Both end the loop, so a
    // failed read shows up as content that is too short.
    while ((n = unzReadCurrentFile(zip, buf, sizeof(buf))) > 0)
      e.content.append(buf, static_cast<size_t>(n));
    unzCloseCurrentFile(zip);
    out[name] = e;
    rc = unzGoToNextFile(zip);
  }
  *ok = (rc == UNZ_END_OF_LIST_OF_FILE);
  unzClose(zip);
  return out;
}

TEST(ZipWriterTest, WritesEntriesStoredOrDeflatedBySuffix) {
  testsupport::TempDir dir;
  std::string log(5000, 'a');
  std::string a = dir.WriteFile("a.log", log);
  std::string b = dir.WriteFile("b.GZ", "gzipped-bytes");
  std::string c = dir.WriteFile("日志.txt", "text");
  struct utimbuf times {
    // 1700000000 is 0x6553F100, which the extra field stores low byte first as 00 f1 53 65.
    1700000000, 1700000000
  };
  utime(a.c_str(), &times);

  std::string archive = dir.Path("out.zip");
  // The archive path already holds other bytes, so the test fails if creation appends to a file
  // instead of replacing it.
  dir.WriteFile("out.zip", "old content that is replaced");
  plat::ZipHandle zip = plat::ZipCreate(plat::Utf8ToWide(archive));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(plat::ZipAdd(zip, plat::Utf8ToWide(a), "logs/a.log"), 0);
  EXPECT_EQ(plat::ZipAdd(zip, plat::Utf8ToWide(b), "b.GZ"), 0);
  EXPECT_EQ(plat::ZipAdd(zip, plat::Utf8ToWide(c), "日志.txt"), 0);
  // A failed add must leave no trace: the archive still closes with 0 and holds three entries.
  EXPECT_NE(plat::ZipAdd(zip, plat::Utf8ToWide(dir.Path("missing")), "missing"), 0);
  EXPECT_EQ(plat::ZipClose(zip), 0);

  bool ok = false;
  auto entries = ReadArchive(archive, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["logs/a.log"].content, log);
  EXPECT_EQ(entries["logs/a.log"].method, Z_DEFLATED);
  EXPECT_EQ(entries["b.GZ"].method, 0);
  EXPECT_EQ(entries["b.GZ"].content, "gzipped-bytes");
  EXPECT_EQ(entries["日志.txt"].content, "text");
  EXPECT_TRUE(entries["日志.txt"].flag & (1 << 11));
  // Extended timestamp: tag 0x5455, size 5, flag 1, then the UTC seconds.
  const std::string expected_extra("\x55\x54\x05\x00\x01\x00\xf1\x53\x65", 9);
  // The expected string is built with an explicit length of 9 because it contains NUL bytes.
  EXPECT_EQ(entries["logs/a.log"].central_extra, expected_extra);
}

// With no entries the file is 22 bytes: the 4-byte signature and 18 zero bytes for the counts,
// sizes, offset and comment length.
TEST(ZipWriterTest, AnEmptyArchiveIsValid) {
  testsupport::TempDir dir;
  std::string archive = dir.Path("empty.zip");
  plat::ZipHandle zip = plat::ZipCreate(plat::Utf8ToWide(archive));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(plat::ZipClose(zip), 0);
  // The end-of-central-directory record alone (minizip's reader cannot open that).
  EXPECT_EQ(testsupport::ReadFile(archive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriterTest, RefusesBadArguments) {
  testsupport::TempDir dir;
  EXPECT_EQ(plat::ZipCreate(plat::Utf8ToWide(dir.Path("no/such/folder/x.zip"))), nullptr);
  EXPECT_NE(plat::ZipAdd(nullptr, L"/etc/hostname", "x"), 0);
  EXPECT_NE(plat::ZipClose(nullptr), 0);
}

// Covers both cases of letters and the near misses: "zip" has no dot, and "a.gzip" ends in neither
// ".gz" nor ".zip".
TEST(ZipWriterTest, StoredSuffixTable) {
  struct Case {
    const char* name;
    bool stored;
  };
  const Case cases[] = {{"a.Z", true},    {"a.zip", true}, {"a.ZOO", true},   {"a.arc", true},
                        {"a.lzh", true},  {"a.arj", true}, {"a.gz", true},    {"a.TGZ", true},
                        {"a.log", false}, {"zip", false},  {"a.gzip", false}, {"a.tar", false}};
  for (const Case& c : cases)
    EXPECT_EQ(plat::ZipStoresUncompressed(c.name), c.stored) << c.name;
}

}  // namespace
