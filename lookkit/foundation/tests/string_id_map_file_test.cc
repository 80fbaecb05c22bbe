// The string-id map file over real folders: loading, recovery and rewriting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "lookkit/foundation/cache/string_id_map_file.h"
#include "lookkit/foundation/io/file_manager.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

using lookhub::cache::StringIdMapFile;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::ScopedFileSizeLimit;
using testsupport::TempDir;

// The three header lines, the last one empty, that open each well-formed file below; records
// follow as key, one blank, value, newline.
const std::string kHeader = "id.to.settings\n1\n\n";

FileManager& Files() {
  return FileManager::getInstance();
}

TEST(StringIdMapFile, NewFolderGetsAHeaderOnlyFile) {
  TempDir dir;
  StringIdMapFile map(dir.Path("effectid_map"));
  EXPECT_EQ(ReadFile(dir.Path("effectid_map/settingsmap")), kHeader);
}

TEST(StringIdMapFile, WritesSurviveAReopen) {
  TempDir dir;
  const std::string folder = dir.Path("version");
  {
    // The inner scope destroys the first map, so the checks below read what reached the disk and
    // not its memory.
    StringIdMapFile map(folder);
    map.writeValue("k", "v with spaces", true);
    // With false as the last argument a key that already has a value keeps it, so k stays "v with
    // spaces"; n below has none yet and is stored.
    map.writeValue("k", "ignored", false);
    map.writeValue("n", "1", false);
  }
  StringIdMapFile map(folder);
  EXPECT_EQ(map.getValue(std::string("k")), "v with spaces");
  EXPECT_EQ(map.getValue(std::string("n")), "1");
  // An absent key gives an absent value rather than an error.
  EXPECT_EQ(map.getValue(std::nullopt), std::nullopt);
  map.writeValue("k", "new", true);
  EXPECT_EQ(map.getValue(std::string("k")), "new");
}

TEST(StringIdMapFile, RecoversFromLeftoverAndDamagedFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> map, bak, tmp;
    std::optional<std::string> valueOfK;
    // A case without a map file must set this, because the check below falls back to *c.map when
    // it is empty.
    std::optional<std::string> fileAfter;  // none: unchanged
  };
  const Case cases[] = {
      {"backup alone is moved back", std::nullopt, kHeader + "k old\n", std::nullopt, "old",
       kHeader + "k old\n"},
      {"backup beside the file is deleted", kHeader + "k new\n", kHeader + "k old\n", std::nullopt,
       "new", std::nullopt},
      {"leftover temporary is ignored", kHeader + "k new\n", std::nullopt, "garbage", "new",
       std::nullopt},
      {"torn last line is dropped and the file rewritten", kHeader + "k v\nx partial", std::nullopt,
       std::nullopt, "v", kHeader + "k v\n"},
      {"damaged header gives an empty file", "id.to.other\n1\n\nk v\n", std::nullopt, std::nullopt,
       std::nullopt, kHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.map)
      dir.WriteFile("settingsmap", *c.map);
    if (c.bak)
      dir.WriteFile("settingsmap.bak", *c.bak);
    if (c.tmp)
      dir.WriteFile("settingsmap.tmp", *c.tmp);
    StringIdMapFile map(dir.path());
    EXPECT_EQ(map.getValue(std::string("k")), c.valueOfK);
    // Whether the backup was moved back or deleted, none may be left once the map is open.
    EXPECT_FALSE(Files().exists(dir.Path("settingsmap.bak")));
    EXPECT_EQ(ReadFile(dir.Path("settingsmap")), c.fileAfter ? *c.fileAfter : *c.map);
    // Appends land after whatever the load left.
    map.writeValue("z", "1", true);
    // Opened while the first map still exists: the appended record has to be on disk as soon as
    // writeValue returns.
    StringIdMapFile reopened(dir.path());
    EXPECT_EQ(reopened.getValue(std::string("z")), "1");
    EXPECT_EQ(reopened.getValue(std::string("k")), c.valueOfK);
  }
}

TEST(StringIdMapFile, RefusesKeysAndValuesThatWouldBreakTheLines) {
  struct Case {
    const char* key;
    const char* value;
  };
  // Each pair would break the format of one record per line, split at the first blank. The first
  // would write "k v" and then "injected x", which would read back as a record of its own.
  const Case refused[] = {{"k", "v\ninjected x"}, {"k", "v\r"}, {"k x", "v"}, {"k\n", "v"}};
  TempDir dir;
  const std::string folder = dir.Path("version");
  {
    StringIdMapFile map(folder);
    for (const Case& c : refused) {
      map.writeValue(c.key, c.value, true);
      // A refused pair must not reach memory either, or the running map and the file would
      // disagree.
      EXPECT_EQ(map.getValue(std::string(c.key)), std::nullopt) << c.key;
    }
    // Stored although false-style leftovers of k could not be told apart later: the exact file
    // check below proves that this is the only record written.
    map.writeValue("k", "kept", true);
  }
  EXPECT_EQ(ReadFile(folder + "/settingsmap"), kHeader + "k kept\n");
  StringIdMapFile map(folder);
  EXPECT_EQ(map.getValue(std::string("injected")), std::nullopt);
}

TEST(StringIdMapFile, ARecordWrittenAfterALineWithoutABlankSurvivesReopening) {
  TempDir dir;
  const std::string folder = dir.Path("version");
  dir.WriteFile("version/settingsmap", kHeader + "a 1\nbroken\nb 2\n");
  {
    StringIdMapFile map(folder);
    EXPECT_EQ(map.getValue(std::string("a")), "1");
    // Loading stops at the line without a blank, so "b 2" is dropped although it is well formed.
    EXPECT_EQ(map.getValue(std::string("b")), std::nullopt);
    // This record must not end up behind "broken", where the next load would stop before reaching
    // it.
    map.writeValue("later", "3", true);
  }
  StringIdMapFile map(folder);
  EXPECT_EQ(map.getValue(std::string("a")), "1");
  EXPECT_EQ(map.getValue(std::string("later")), "3");
}

TEST(StringIdMapFile, RewritesAFileDeletedWhileRunning) {
  TempDir dir;
  StringIdMapFile map(dir.path());
  map.writeValue("a", "1", true);
  ASSERT_TRUE(Files().remove(dir.Path("settingsmap")));
  map.writeValue("b", "2", true);
  // The missing file is first rewritten from memory, which already holds b, and then the record is
  // appended as usual; that is why "b 2" stands there twice.
  EXPECT_EQ(ReadFile(dir.Path("settingsmap")), kHeader + "a 1\nb 2\nb 2\n");
  map.clear();
  // Clearing removes the file itself, so the next write takes the same rewrite-then-append path,
  // now with c as the only record.
  EXPECT_FALSE(Files().exists(dir.Path("settingsmap")));
  map.writeValue("c", "3", true);
  EXPECT_EQ(ReadFile(dir.Path("settingsmap")), kHeader + "c 3\nc 3\n");
}

TEST(StringIdMapFile, AnAppendCutShortByAFullDiskIsNotReadBackAsPartOfALaterRecord) {
  TempDir dir;
  const std::string file = dir.Path("settingsmap");
  StringIdMapFile map(dir.path());
  map.writeValue("a", "1", true);
  {
    // Room for "key a " only: the rest of the line does not fit.
    ScopedFileSizeLimit full(ScopedFileSizeLimit::Above(file, 6));
    map.writeValue("key", "a long value", true);
  }
  // The failed append does not cost the running map its value; memory holds it in full.
  EXPECT_EQ(map.getValue(std::string("key")), "a long value");
  // Room again: the next write leaves the file holding whole records only.
  map.writeValue("next", "2", true);
  // A plain append would continue the torn line to "key a next 2", and key would read back as "a
  // next 2".
  EXPECT_EQ(ReadFile(file).find("key a next"), std::string::npos) << ReadFile(file);
  StringIdMapFile reopened(dir.path());
  EXPECT_EQ(reopened.getValue(std::string("a")), "1");
  EXPECT_EQ(reopened.getValue(std::string("key")), "a long value");
  EXPECT_EQ(reopened.getValue(std::string("next")), "2");
}

TEST(StringIdMapFile, AFileThatCannotBeRewrittenAtOpeningIsKeptAndRewrittenLater) {
  TempDir dir;
  const std::string file = dir.WriteFile("settingsmap", kHeader + "k v\nx partial");
  {
    // Optional, so that the map can be built under the size limit and still be used after the
    // limit is lifted.
    std::optional<StringIdMapFile> map;
    {
      // No room for the rewrite the torn last line asks for.
      ScopedFileSizeLimit full(8);
      // Eight bytes do not even hold the 18-byte header, so the rewrite is bound to fail.
      map.emplace(dir.path());
    }
    EXPECT_EQ(map->getValue(std::string("k")), "v");
    // The failed rewrite must leave the old file whole, torn tail included, since it is the only
    // copy on disk.
    EXPECT_EQ(ReadFile(file), kHeader + "k v\nx partial");
    // Room again: the next write rewrites the file, then appends.
    map->writeValue("z", "1", true);
  }
  StringIdMapFile reopened(dir.path());
  EXPECT_EQ(reopened.getValue(std::string("k")), "v");
  EXPECT_EQ(reopened.getValue(std::string("z")), "1");
}

// A map file of another account (left by a run under sudo): one this user cannot read holds
// values this run cannot see and stays as it is (the map lives in memory only); one it can
// read but not append to is rewritten at the next write, so that the write is kept.
TEST(StringIdMapFile, AnotherAccountsFileIsKeptOrRewrittenAsItCanBeRead) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  for (const mode_t mode : {0600, 0644}) {
    SCOPED_TRACE(mode);
    const bool readable = mode == 0644;
    TempDir dir;
    // Lets the other user pass through the temporary folder to the one below it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.Path("effectid_map");
    const std::string file = dir.WriteFile("effectid_map/settingsmap", kHeader + "k v\n");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);  // root's own
    // The folder goes to the other user while the file stays root's: files in it can be replaced,
    // but this file cannot be opened for appending.
    ASSERT_EQ(chown(folder.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    // The result names the failed step: 10 for the first read of k, 11 for z not being held in
    // memory, 12 for z on disk not matching the file's readability.
    const int code = testsupport::RunAsOtherUser([&] {
      {
        StringIdMapFile map(folder);
        if (map.getValue(std::string("k")) !=
            (readable ? std::optional<std::string>("v") : std::nullopt))
          return 10;
        map.writeValue("z", "1", true);
        if (map.getValue(std::string("z")) != "1")
          return 11;
      }
      StringIdMapFile reopened(folder);
      const bool kept = reopened.getValue(std::string("z")) == "1";
      // After reopening, z must be there exactly when the old file could be read: with 0644 it is
      // kept, with 0600 it is lost with the first map.
      return kept == readable ? 0 : 12;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Files().exists(dir.Path("effectid_map/settingsmap.bak")));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (readable) {
      // Only the beginning is compared, as the rewrite may be followed by an append that repeats
      // "z 1".
      EXPECT_EQ(ReadFile(file).rfind(kHeader + "k v\nz 1\n", 0), 0u) << ReadFile(file);
      // The changed owner shows that a new file took the place of root's.
      EXPECT_EQ(st.st_uid, testsupport::kOtherUser);
    } else {
      EXPECT_EQ(ReadFile(file), kHeader + "k v\n");
      EXPECT_EQ(st.st_uid, 0u);
    }
  }
}

}  // namespace
