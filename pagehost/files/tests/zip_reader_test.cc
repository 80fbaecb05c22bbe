/*
 * Exercises the zip reader through its exported functions on archives assembled by BuildZip. A
 * test typically builds the bytes, opens them from memory or from a file in the fixture's
 * temporary folder, reads records or extracts entries, compares result codes and contents, and
 * closes the handle. Archives passed as memory must stay alive and in place until the close,
 * because the reader works on the caller's bytes. Damaged and overlapping archives are checked for
 * the exact result code, and extraction to files also for what is left on disk.
 */
#include "pagehost/files/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/common/utf8.h"
#include "pagehost/files/tests/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace {

using ziptest::BuildZip;
using ziptest::Pattern;
using ziptest::RawEntry;

std::string NameOf(const ZipReaderEntry& e) {
  return plat::WideToUtf8(e.name);
}

// Memory extraction with a buffer of |piece| bytes until a call answers something other
// than "more data"; returns the full pieces, and the result of every call goes to |codes|.
std::string ExtractToMemory(ZipReaderHandle zip, int index, size_t piece, std::vector<int>* codes) {
  std::string out;
  std::vector<char> buffer(piece);
  // The bound keeps a reader that answers "more data" forever from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    const int code = ZipReaderExtractItem(zip, index, buffer.data(),
                                          static_cast<uint32_t>(buffer.size()), kZipReaderMemory);
    codes->push_back(code);
    // The last piece is left out of the result because the call that ends the loop does not tell
    // how many bytes it wrote.
    if (code != kZipReaderMoreData)
      break;
    out.append(buffer.data(), buffer.size());
  }
  return out;
}

// Each test gets its own fixture object and so its own temporary folder.
class ZipReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.WriteFile(name, bytes);
  }
  testsupport::TempDir dir_;
};

// The offsets inside the archive count from its own start, so the reader must find the shift of
// 3000 bytes by itself; the descriptor stands at position 0, not at the archive.
TEST_F(ZipReaderTest, ReadsPrefixedArchiveFromEverySource) {
  const std::string archive =
      std::string(3000, 'S') + BuildZip({{"a.txt", "alpha"}, {"b/c.txt", Pattern(70000)}});
  const std::string path = Write("stub.bin", archive);
  const std::wstring wide = plat::Utf8ToWide(path);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);

  struct Case {
    const char* what;
    const void* source;
    uint32_t length;
    int kind;
  } cases[] = {
      {"descriptor", &fd, 0, kZipReaderDescriptor},
      {"name", wide.c_str(), 0, kZipReaderFileName},
      {"memory", archive.data(), static_cast<uint32_t>(archive.size()), kZipReaderMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipReaderHandle zip = ZipReaderOpen(c.source, c.length, c.kind);
    ASSERT_NE(zip, nullptr) << ZipReaderLastResult();
    ZipReaderEntry e;
    // Index -1 asks for the entry count, which comes back in the index field.
    ASSERT_EQ(0, ZipReaderGetItem(zip, -1, &e));
    EXPECT_EQ(2, e.index);
    ASSERT_EQ(0, ZipReaderGetItem(zip, 1, &e));
    EXPECT_EQ("b/c.txt", NameOf(e));
    EXPECT_EQ(70000, e.unc_size);
    std::string data(70000, '\0');
    // The buffer holds exactly the whole entry, so the answer is 0 and not "more data".
    EXPECT_EQ(0, ZipReaderExtractItem(zip, 1, data.data(), 70000, kZipReaderMemory));
    EXPECT_EQ(Pattern(70000), data);
    EXPECT_EQ(0, ZipReaderClose(zip));
  }
  // The caller's descriptor keeps its position and stays open.
  EXPECT_EQ(0, lseek(fd, 0, SEEK_CUR));
  close(fd);
}

// The 100 bytes in front are skipped by the descriptor's position. The end record is searched for
// from there on, and the position must still be 100 after the reader is closed.
TEST_F(ZipReaderTest, DescriptorPositionMarksStartOfArchive) {
  const std::string zip_bytes = BuildZip({{"x", "xx"}});
  const std::string path = Write("p.bin", std::string(100, 'P') + zip_bytes);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(100, lseek(fd, 100, SEEK_SET));
  ZipReaderHandle zip = ZipReaderOpen(&fd, 0, kZipReaderDescriptor);
  ASSERT_NE(zip, nullptr);
  char out[2];
  EXPECT_EQ(0, ZipReaderExtractItem(zip, 0, out, 2, kZipReaderMemory));
  EXPECT_EQ("xx", std::string(out, 2));
  ZipReaderClose(zip);
  EXPECT_EQ(100, lseek(fd, 0, SEEK_CUR));
  close(fd);
}

TEST_F(ZipReaderTest, DirectoryBeforeTheDescriptorPositionIsRefused) {
  // Behind the position only an end record, whose directory size reaches back into the
  // archive in front of it: the entry there is not part of what the caller handed over.
  const std::string front = BuildZip({{"secret.txt", "not yours"}});
  // An end record without a comment is 22 bytes long, so this is where it starts.
  const size_t end = front.size() - 22;
  std::string record = front.substr(end);
  // The directory holds one record of 46 + 10 = 56 bytes, so its size fits the low byte read here.
  // With 22 added it is 78, and counting 78 bytes back from the copied end record leads exactly to
  // the directory of the front archive.
  const uint32_t central_size = static_cast<uint32_t>(record[12] & 0xff) + 22;
  record[12] = static_cast<char>(central_size & 0xff);
  record[13] = static_cast<char>(central_size >> 8);
  const std::string path = Write("front.bin", front + record);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<off_t>(front.size()),
            lseek(fd, static_cast<off_t>(front.size()), SEEK_SET));
  EXPECT_EQ(nullptr, ZipReaderOpen(&fd, 0, kZipReaderDescriptor));
  EXPECT_EQ(kZipReaderBadArchive, ZipReaderLastResult());
  // The same bytes from memory: nothing in front of them to reach.
  EXPECT_EQ(nullptr,
            ZipReaderOpen(record.data(), static_cast<uint32_t>(record.size()), kZipReaderMemory));
  EXPECT_EQ(kZipReaderBadArchive, ZipReaderLastResult());
  close(fd);
}

TEST_F(ZipReaderTest, RefusesBrokenArchives) {
  const std::string good = BuildZip({{"a", "1"}, {"b", "2"}});
  const size_t end = good.size() - 22;
  // Changes one byte of the end record; |at| counts from the record's signature.
  auto patched = [&](size_t at, uint8_t value) {
    std::string s = good;
    s[end + at] = static_cast<char>(value);
    return s;
  };
  int p[2];
  ASSERT_EQ(0, pipe(p));
  // Offsets 4 and 6 hold the disk numbers, 8 the entries on this disk (1 here against a total of
  // 2) and 16 the low byte of the directory offset. The empty string still has a non-null data
  // pointer, so it fails in the search and not as a bad argument.
  struct Case {
    const char* what;
    std::string bytes;
    int expected;
  } cases[] = {
      {"this disk 1", patched(4, 1), kZipReaderBadArchive},
      {"central directory on disk 1", patched(6, 1), kZipReaderBadArchive},
      {"entries on this disk differ from the total", patched(8, 1), kZipReaderBadArchive},
      {"central directory past the end record", patched(16, 0xff), kZipReaderBadArchive},
      {"no end record", good.substr(0, end), kZipReaderNoEndRecord},
      {"empty", "", kZipReaderNoEndRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, ZipReaderOpen(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                     kZipReaderMemory));
    EXPECT_EQ(c.expected, ZipReaderLastResult());
  }
  EXPECT_EQ(nullptr, ZipReaderOpen(&p[0], 0, kZipReaderDescriptor));
  EXPECT_EQ(kZipReaderNotADiskFile, ZipReaderLastResult());
  close(p[0]);
  close(p[1]);
  const std::wstring missing = plat::Utf8ToWide(dir_.Path("missing.zip"));
  EXPECT_EQ(nullptr, ZipReaderOpen(missing.c_str(), 0, kZipReaderFileName));
  EXPECT_EQ(kZipReaderOpenFailed, ZipReaderLastResult());
}

TEST_F(ZipReaderTest, EnumerationEndsAtEntryCountAndHandlesAreChecked) {
  const std::string bytes = BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);
  std::vector<std::string> names;
  ZipReaderEntry e;
  int index = 0;
  int code = 0;
  // The loop ends with index 3, one past the last entry, which counts as a bad argument and has no
  // code of its own.
  while ((code = ZipReaderGetItem(zip, index, &e)) == 0) {
    names.push_back(NameOf(e));
    ++index;
  }
  EXPECT_EQ(kZipReaderBadArgument, code);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names);
  EXPECT_EQ(kZipReaderBadArgument, ZipReaderGetItem(zip, -2, &e));
  // Going back to an earlier entry reads from the first again.
  ASSERT_EQ(0, ZipReaderGetItem(zip, 0, &e));
  EXPECT_EQ("a", NameOf(e));

  // A valid reader under a kind other than 1 must be refused because of the kind alone.
  ZipReaderHandleRecord foreign{2, zip->reader};
  EXPECT_EQ(kZipReaderNotAReader, ZipReaderGetItem(&foreign, 0, &e));
  EXPECT_EQ(kZipReaderBadArgument, ZipReaderGetItem(nullptr, 0, &e));
  // Only the kind 4 is wrong here; &e merely serves as a non-null destination.
  EXPECT_EQ(kZipReaderBadArgument, ZipReaderExtractItem(zip, 0, &e, 1, 4));
  EXPECT_EQ(0, ZipReaderClose(zip));
}

TEST_F(ZipReaderTest, SameIndexTwiceAnswersTheStoredRecord) {
  std::string bytes = BuildZip({{"first.txt", "1"}, {"second.txt", "2"}});
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);
  ZipReaderEntry e;
  ASSERT_EQ(0, ZipReaderGetItem(zip, 1, &e));
  // Damage the archive under the reader: a record read again would fail.
  for (char& c : bytes)
    c = 0;
  ZipReaderEntry again;
  ASSERT_EQ(0, ZipReaderGetItem(zip, 1, &again));
  EXPECT_EQ("second.txt", NameOf(again));
  // Entry 0 is not the stored record, so its central record is read again, now as zeros without a
  // signature.
  EXPECT_NE(0, ZipReaderGetItem(zip, 0, &again));
  ZipReaderClose(zip);
}

// 40000 bytes in pieces of 16384 give two full pieces and a last one of 7232, so the codes are
// "more data" twice and then 0. The two full pieces make up the 32768 bytes compared.
TEST_F(ZipReaderTest, SmallBufferGetsMoreDataUntilTheLastPiece) {
  const std::string data = Pattern(40000);
  for (bool deflate : {true, false}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    RawEntry entry{"big.bin", data};
    entry.deflate = deflate;
    const std::string bytes = BuildZip({entry});
    ZipReaderHandle zip =
        ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
    ASSERT_NE(zip, nullptr);
    std::vector<int> codes;
    const std::string head = ExtractToMemory(zip, 0, 16384, &codes);
    EXPECT_EQ((std::vector<int>{kZipReaderMoreData, kZipReaderMoreData, 0}), codes);
    EXPECT_EQ(data.substr(0, 32768), head);
    ZipReaderClose(zip);
  }
}

TEST_F(ZipReaderTest, DamagedEntriesReportErrorsAndLeaveNoFile) {
  RawEntry bad_crc{"crc.txt", Pattern(5000)};
  bad_crc.wrong_crc = true;
  RawEntry cut{"cut.txt", Pattern(50000)};
  cut.cut_data = true;
  RawEntry stored_bad{"stored.txt", "plain text"};
  stored_bad.deflate = false;
  stored_bad.wrong_crc = true;
  // The garbled entry keeps its full length, so it passes the bounds check and fails only while
  // being inflated. The code for that differs between a file and memory.
  RawEntry garbled{"garbled.txt", Pattern(50000)};
  garbled.garbled_data = true;
  const std::string bytes = BuildZip({bad_crc, cut, stored_bad, garbled});
  const std::string path = Write("bad.zip", bytes);
  const std::wstring wide = plat::Utf8ToWide(path);
  ZipReaderHandle zip = ZipReaderOpen(wide.c_str(), 0, kZipReaderFileName);
  ASSERT_NE(zip, nullptr);
  struct Case {
    int index;
    int to_file;
    int to_memory;
  } cases[] = {
      {0, kZipReaderCrcMismatch, kZipReaderCrcMismatch},
      // The cut entry's declared data runs into the next entry: refused before reading.
      {1, kZipReaderBadArchive, kZipReaderBadArchive},
      {2, kZipReaderCrcMismatch, kZipReaderCrcMismatch},
      {3, kZipReaderIoFailed, kZipReaderMemoryFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const std::string out = dir_.Path("out" + std::to_string(c.index));
    const std::wstring out_wide = plat::Utf8ToWide(out);
    EXPECT_EQ(c.to_file, ZipReaderExtractItem(zip, c.index, const_cast<wchar_t*>(out_wide.c_str()),
                                              0, kZipReaderFileName));
    // For entry 1 no file is created at all; for the others the file is created and removed again
    // after the failure.
    EXPECT_NE(0, access(out.c_str(), F_OK)) << "the partial file stays";
    std::string buffer(60000, '\0');
    EXPECT_EQ(c.to_memory,
              ZipReaderExtractItem(zip, c.index, buffer.data(), 60000, kZipReaderMemory));
  }
  ZipReaderClose(zip);
}

TEST_F(ZipReaderTest, EntriesSharingDataOrRunningIntoTheDirectoryAreRefused) {
  RawEntry shared{"big.txt", std::string(100000, 'z')};
  RawEntry repeat;
  // Entries 2 and 3 repeat the central record of entry 1, so three records name one local offset
  // and none of the three may be read, the first included.
  repeat.repeat_of = 1;
  RawEntry cut_last{"last.txt", Pattern(20000)};
  cut_last.cut_data = true;  // declared data runs into the central directory
  const std::string bytes = BuildZip({{"own.txt", "mine"}, shared, repeat, repeat, cut_last});
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);
  struct Case {
    int index;
    int expected;
  } cases[] = {{0, kZipReaderOk},
               {1, kZipReaderBadArchive},
               {2, kZipReaderBadArchive},
               {3, kZipReaderBadArchive},
               {4, kZipReaderBadArchive}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ZipReaderEntry entry;
    EXPECT_EQ(c.expected, ZipReaderGetItem(zip, c.index, &entry));
    std::string buffer(200000, '\0');
    EXPECT_EQ(c.expected,
              ZipReaderExtractItem(zip, c.index, buffer.data(), 200000, kZipReaderMemory));
  }
  ZipReaderClose(zip);
}

TEST_F(ZipReaderTest, ExtractsFilesWithTimesAndWithoutExecuteBits) {
  RawEntry with_ut{"ut.txt", "ut"};
  with_ut.local_extra = ziptest::UtExtra(1600000000u, 1500000000u);
  with_ut.external_attr = 0x81ed0000u;  // 0755 on a Unix host
  RawEntry dos_only{"dos.txt", "dos"};
  const std::string bytes = BuildZip({with_ut, dos_only, ziptest::FolderEntry("sub/")});
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);

  ZipReaderEntry e;
  ASSERT_EQ(0, ZipReaderGetItem(zip, 0, &e));
  EXPECT_EQ(1600000000, e.mtime);
  EXPECT_EQ(1500000000, e.atime);
  ASSERT_EQ(0, ZipReaderGetItem(zip, 1, &e));
  EXPECT_EQ(1744463906, e.mtime);  // 2025-04-12 13:18:26, the DOS time taken as UTC
  // Without an extra block the one DOS time serves for all three times.
  EXPECT_EQ(e.mtime, e.ctime);

  const std::string ut_path = dir_.Path("ut.txt");
  const std::wstring ut_wide = plat::Utf8ToWide(ut_path);
  ASSERT_EQ(0, ZipReaderExtractItem(zip, 0, const_cast<wchar_t*>(ut_wide.c_str()), 0,
                                    kZipReaderFileName));
  struct stat st;
  // The times are checked before the file is read below, since reading may move its access time.
  ASSERT_EQ(0, stat(ut_path.c_str(), &st));
  EXPECT_EQ(1600000000, st.st_mtime);
  EXPECT_EQ(1500000000, st.st_atime);
  // The archive says 0755, yet no execute bit may reach the file.
  EXPECT_EQ(0u, st.st_mode & 0111);
  EXPECT_EQ("ut", testsupport::ReadFile(ut_path));

  const std::string dos_path = dir_.Path("dos.txt");
  // The test opens and closes this descriptor itself; the reader only writes to it and sets its
  // times.
  const int fd = open(dos_path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(0, ZipReaderExtractItem(zip, 1, const_cast<int*>(&fd), 0, kZipReaderDescriptor));
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(1744463906, st.st_mtime);
  close(fd);
  EXPECT_EQ("dos", testsupport::ReadFile(dos_path));

  // The destination alone decides where the folder goes; the entry's name "sub/" is not appended.
  // Neither "made" nor "made/sub" exists yet, so both must be created.
  const std::wstring folder = plat::Utf8ToWide(dir_.Path("made/sub"));
  ASSERT_EQ(
      0, ZipReaderExtractItem(zip, 2, const_cast<wchar_t*>(folder.c_str()), 0, kZipReaderFileName));
  EXPECT_EQ(0, stat(dir_.Path("made/sub").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ZipReaderClose(zip);
}

TEST_F(ZipReaderTest, RelativeDestinationsLandBelowTheProgramFolder) {
  testsupport::TempDir program;
  testsupport::ScopedEnv env;
  // This must come before the open, since the reader takes its base folder once, at that moment.
  env.Set("PLAT_PROGRAM_DIR", program.path());
  testsupport::TempDir work;
  const std::string bytes = BuildZip({{"f.txt", "relative"}});
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // The working folder now differs from the program folder, so a file landing in the wrong one
  // shows up. The setting is process-wide and is put back before the checks.
  ASSERT_EQ(0, chdir(work.path().c_str()));
  const std::wstring relative = L"deep/er/f.txt";
  EXPECT_EQ(0, ZipReaderExtractItem(zip, 0, const_cast<wchar_t*>(relative.c_str()), 0,
                                    kZipReaderFileName));
  // A folder part with ".." gets no folders made, and the file needs its folder to exist.
  const std::wstring dotdot = L"x/../y/f.txt";
  // The folder x does not exist, so the system cannot follow the path and the open fails.
  EXPECT_EQ(kZipReaderOpenFailed, ZipReaderExtractItem(zip, 0, const_cast<wchar_t*>(dotdot.c_str()),
                                                       0, kZipReaderFileName));
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ("relative", testsupport::ReadFile(program.Path("deep/er/f.txt")));
  EXPECT_NE(0, access(work.Path("deep/er/f.txt").c_str(), F_OK));
  EXPECT_NE(0, access(program.Path("x").c_str(), F_OK));
  ZipReaderClose(zip);
}

TEST_F(ZipReaderTest, AttributesAndLongNames) {
  // The upper 16 bits are the Unix mode and the low bits the DOS attributes. 0x00800000 is the
  // owner's write bit: 0444 (0x8124) lacks it and comes out read-only. The last case has no Unix
  // mode and sets one DOS bit for each attribute expected besides kZipAttrNormal.
  struct Case {
    uint32_t external;
    uint32_t attr;
  } cases[] = {
      {0x81a40000u | 0x00800000u, kZipAttrNormal},       // 0644 file: writable
      {0x81240000u, kZipAttrNormal | kZipAttrReadOnly},  // 0444 file
      {0x41ed0000u | 0x00800000u, kZipAttrNormal | kZipAttrDirectory},
      {0x10u | 0x20u | 0x02u | 0x04u | 0x01u, kZipAttrNormal | kZipAttrDirectory | kZipAttrArchive |
                                                  kZipAttrHidden | kZipAttrSystem |
                                                  kZipAttrReadOnly},
  };
  std::vector<RawEntry> entries;
  for (const Case& c : cases) {
    RawEntry e{"e" + std::to_string(entries.size()), ""};
    e.external_attr = c.external;
    entries.push_back(e);
  }
  // Names past 259 bytes that still fit in 258 characters come back whole (two that share
  // their first 259 bytes stay two names); more characters than that come back empty.
  std::string two_bytes;
  // 140 two-byte characters make 280 bytes; with the digit added below it is 281 bytes but only
  // 141 characters.
  for (int i = 0; i < 140; ++i)
    two_bytes += "\xc3\xa9";
  std::string four_bytes;
  // 258 four-byte characters make 1032 bytes, the longest name that comes back whole; one more
  // letter makes 259 characters and so an empty name.
  for (int i = 0; i < 258; ++i)
    four_bytes += "\xf0\x9f\x98\x80";
  const struct {
    std::string name;
    std::string expected;
  } names[] = {
      {std::string(258, 'n'), std::string(258, 'n')},
      {std::string(259, 'n'), ""},
      {two_bytes + "1", two_bytes + "1"},
      {two_bytes + "2", two_bytes + "2"},
      {four_bytes, four_bytes},
      {four_bytes + "n", ""},
  };
  for (const auto& n : names)
    entries.push_back({n.name, ""});
  const std::string bytes = BuildZip(entries);
  ZipReaderHandle zip =
      ZipReaderOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), kZipReaderMemory);
  ASSERT_NE(zip, nullptr);
  ZipReaderEntry e;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(0, ZipReaderGetItem(zip, static_cast<int>(i), &e));
    EXPECT_EQ(cases[i].attr, e.attr) << i;
  }
  for (size_t i = 0; i < std::size(names); ++i) {
    // These entries were added after the attribute cases, so their indexes start behind those.
    ASSERT_EQ(0, ZipReaderGetItem(zip, static_cast<int>(std::size(cases) + i), &e));
    EXPECT_EQ(names[i].expected, NameOf(e)) << i;
  }
  ZipReaderClose(zip);
}

}  // namespace
