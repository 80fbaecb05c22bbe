// The journal disk cache over real folders: journal replay, commits, trimming, and a
// writer process killed in the middle of its commits.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/storage/disk_lru_cache.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/tests/journal_child_values.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using lookhub::cache::DiskLruCacheImpl;
using lookhub::cache::disklrucache::DiskLruCache;
using lookhub::cache::disklrucache::IAllowListKeyRule;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

const std::string kHeader = "libcore.io.DiskLruCache\n1\n0\n1\n\n";

std::shared_ptr<DiskLruCache> OpenCache(const TempDir& dir,
                                        int64_t maxSize = 1 << 20,
                                        std::shared_ptr<IAllowListKeyRule> rule = nullptr) {
  auto cache = std::make_shared<DiskLruCache>(dir.path(), 0, 1, maxSize, std::move(rule));
  cache->initialize();
  return cache;
}

std::vector<std::string> Keys(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i)
    keys.push_back((i < 10 ? "e0" : "e") + std::to_string(i));
  return keys;
}

struct JournalCase {
  const char* name;
  std::string journal;
  std::vector<std::string> keys;      // table order after loading
  std::vector<std::string> readable;  // keys whose get() answers
  std::optional<int32_t> redundant;   // when the fixture fixes it
  std::optional<std::string> after;   // the journal after loading; none: unchanged
};

std::string TenCleanRecords() {
  std::string text;
  for (const std::string& key : Keys(0, 10))
    text += "CLEAN " + key + " 1\n";
  return text;
}

TEST(DiskLruCacheJournal, LoadsFixtures) {
  const JournalCase cases[] = {
      {"redundant count of the example",
       kHeader + "DIRTY list_a\nCLEAN list_a 2048\nREAD list_a\nDIRTY tmp_b\nREMOVE tmp_b\n",
       {"list_a"},
       {"list_a"},
       4,
       std::nullopt},
      {"format version 2 is corrupt",
       "libcore.io.DiskLruCache\n2\n0\n1\n\nCLEAN abc 3\n",
       {},
       {},
       0,
       kHeader},
      {"unterminated CLEAN has no effect", kHeader + "CLEAN abc 12", {}, {}, 0, kHeader},
      {"CLEAN with a non-number starts over empty",
       kHeader + "CLEAN zz 1\nCLEAN abc x\n",
       {},
       {},
       0,
       kHeader},
      {"unknown record ends the replay and rewrites the journal",
       kHeader + TenCleanRecords() + "PURGE abc\nCLEAN late 3\n",
       [] {
         auto keys = Keys(0, 10);
         keys.push_back("abc");
         return keys;
       }(),
       Keys(0, 10), -1, kHeader + TenCleanRecords() + "CLEAN abc 0\n"},
      {"READ of an unknown key makes an empty entry",
       kHeader + "READ ghost\n",
       {"ghost"},
       {},
       0,
       std::nullopt},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string journal = dir.WriteFile("journal", c.journal);
    auto cache = OpenCache(dir);
    EXPECT_FALSE(cache->isClosed());
    EXPECT_EQ(cache->get_lruEntryKeys(), c.keys);
    if (c.redundant)
      EXPECT_EQ(cache->redundantOperationCount.get(), *c.redundant);
    for (const std::string& key : c.keys) {
      const bool readable =
          std::find(c.readable.begin(), c.readable.end(), key) != c.readable.end();
      EXPECT_EQ(cache->get(key) != nullptr, readable) << key;
    }
    EXPECT_EQ(ReadFile(journal).substr(0, c.after ? std::string::npos : c.journal.size()),
              c.after ? *c.after : c.journal);
  }
}

TEST(DiskLruCacheJournal, RecordsAfterAnUnknownRecordSurviveTheNextStart) {
  TempDir dir;
  dir.WriteFile("journal", kHeader + TenCleanRecords() + "PURGE abc\n");
  {
    auto cache = OpenCache(dir);
    auto editor = cache->edit(std::string("fresh"));
    ASSERT_TRUE(editor);
    editor->newOutputStream(0)->write(Bytes{'x', 'y'});
    editor->commit();
  }
  auto reopened = OpenCache(dir);
  auto snapshot = reopened->get(std::string("fresh"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->lengths, std::vector<int64_t>{2});
}

TEST(DiskLruCache, CommitPublishesTheValueAndRecordsIt) {
  TempDir dir;
  auto cache = OpenCache(dir);
  for (const std::string value : {"hello", "hi"}) {
    auto editor = cache->edit(std::string("abc"));
    ASSERT_TRUE(editor);
    auto out = editor->newOutputStream(0);
    out->write(Bytes(value.begin(), value.end()));
    out->close();
    EXPECT_TRUE(FileManager::getInstance().exists(dir.Path("abc.tmp")));
    editor->commit();
    EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("abc.tmp")));
    EXPECT_EQ(ReadFile(dir.Path("abc")), value);
  }
  EXPECT_EQ(ReadFile(dir.Path("journal")),
            kHeader + "DIRTY abc\nCLEAN abc 5\nDIRTY abc\nCLEAN abc 2\n");
  EXPECT_EQ(cache->get_size(), 2);
}

TEST(DiskLruCache, RefusesASecondEditorAndIllegalKeys) {
  TempDir dir;
  auto cache = OpenCache(dir);
  auto editor = cache->edit(std::string("abc"));
  ASSERT_TRUE(editor);
  EXPECT_EQ(cache->edit(std::string("abc")), nullptr);
  EXPECT_FALSE(cache->remove(std::string("abc")));
  EXPECT_EQ(cache->get(std::string("abc")), nullptr);
  EXPECT_THROW(cache->get(DiskLruCache::toDiskLruCacheKey(std::string(121, 'A'))),
               tessel::foundation::IllegalArgumentException);
  EXPECT_THROW(cache->edit(std::string()), tessel::foundation::IllegalArgumentException);
  EXPECT_TRUE(DiskLruCache::validateKey(std::string(120, 'a')));
  EXPECT_EQ(DiskLruCache::toDiskLruCacheKey("Panel.Hot-1"), "_anel__ot-1");
  // A new entry committed without its value is dropped.
  EXPECT_THROW(editor->commit(), tessel::foundation::IllegalStateException);
  EXPECT_EQ(cache->get_lruEntryKeys(), std::vector<std::string>{});
}

TEST(DiskLruCache, DeleteClosesAndEmptiesTheFolder) {
  TempDir dir;
  auto cache = OpenCache(dir);
  auto editor = cache->edit(std::string("abc"));
  editor->newOutputStream(0)->write(Bytes{'1'});
  editor->commit();
  cache->deleteCache();
  EXPECT_THROW(cache->get(std::string("abc")), tessel::foundation::IllegalStateException);
  EXPECT_TRUE(FileManager::getInstance().exists(dir.path()));
  EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("abc")));
}

class AllowKeys : public IAllowListKeyRule {
 public:
  explicit AllowKeys(std::set<std::string> keys) : keys_(std::move(keys)) {}
  bool isAllowed(const std::string& key) override { return keys_.count(key) > 0; }

 private:
  std::set<std::string> keys_;
};

TEST(DiskLruCache, TrimsInInsertionOrder) {
  struct Case {
    const char* name;
    int64_t maxSize;
    std::set<std::string> allowed;
    std::vector<std::string> keysLeft;
    int64_t sizeLeft;
  };
  std::vector<std::string> allowListed = {"e00"};
  for (const std::string& key : Keys(2, 11))
    allowListed.push_back(key);
  const std::vector<std::string> everyKey = Keys(0, 11);
  const std::set<std::string> all(everyKey.begin(), everyKey.end());
  const Case cases[] = {
      {"limit doubles when fewer than ten remain", 100, {}, Keys(3, 11), 160},
      {"allow-listed oldest key is skipped", 200, {"e00"}, allowListed, 200},
      {"everything allow-listed stops trimming", 100, all, Keys(0, 11), 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string journal = kHeader;
    for (const std::string& key : Keys(0, 11)) {
      dir.WriteFile(key, std::string(20, 'v'));
      journal += "CLEAN " + key + " 20\n";
    }
    dir.WriteFile("journal", journal);
    auto cache = OpenCache(dir, c.maxSize, std::make_shared<AllowKeys>(c.allowed));
    {
      tessel::foundation::concurrent::lock::Lock::Holder hold(cache->lock);
      cache->trimToSize();
    }
    EXPECT_EQ(cache->get_lruEntryKeys(), c.keysLeft);
    EXPECT_EQ(cache->get_size(), c.sizeLeft);
    for (const std::string& key : Keys(0, 11)) {
      const bool kept = std::find(c.keysLeft.begin(), c.keysLeft.end(), key) != c.keysLeft.end();
      EXPECT_EQ(FileManager::getInstance().exists(dir.Path(key)), kept) << key;
    }
  }
}

// Starts the writer process on `dir`, reads the indices it reports committed, and kills
// it with SIGKILL once `killAfter` were reported. Returns the last index reported.
int RunWriterAndKill(const std::string& dir, int first, int killAfter) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string firstText = std::to_string(first);
  char* argv[] = {const_cast<char*>(JOURNAL_WRITER_PATH), const_cast<char*>(dir.c_str()),
                  const_cast<char*>(firstText.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, JOURNAL_WRITER_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  int last = first - 1;
  int reported = 0;
  char line[64];
  while (reported < killAfter && std::fgets(line, sizeof line, in)) {
    if (std::sscanf(line, "committed %d", &last) == 1)
      ++reported;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fclose(in);
  EXPECT_TRUE(WIFSIGNALED(status));
  return last;
}

TEST(DiskLruCache, WriterKilledMidCommitKeepsEveryCommittedEntry) {
  TempDir dir;
  const std::string folder = dir.Path("cache");
  int first = 0;
  std::vector<int> committed;
  for (int killAfter : {7, 23, 41}) {
    const int last = RunWriterAndKill(folder, first, killAfter);
    for (int i = first; i <= last; ++i)
      committed.push_back(i);
    first += 1000;

    DiskLruCacheImpl reopened(folder, 0, 1, 1LL << 40);
    for (int i : committed) {
      EXPECT_EQ(reopened.queryToValue(journalchild::KeyOf(i)), journalchild::ValueOf(i)) << i;
    }
    // Whatever else is readable (the commit in flight, if it completed) is whole.
    for (const std::string& key : reopened.get_diskLruCache()->get_lruEntryKeys()) {
      const int index = std::stoi(key.substr(1));
      std::optional<std::string> value = reopened.queryToValue(key);
      if (value)
        EXPECT_EQ(*value, journalchild::ValueOf(index)) << key;
    }
  }
}

}  // namespace
