// The journal disk cache under faults: a writer process killed in the middle of its
// commits, syncs and renames failing in the file layer, and syncs held while other keys
// are used.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lookkit/foundation/io/file_faults.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/storage/disk_lru_cache.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/tests/journal_child_values.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using lookhub::cache::DiskLruCacheImpl;
using lookhub::cache::disklrucache::DiskLruCache;
using tessel::foundation::io::file::FileOperation;
using tessel::foundation::io::file::setFileFaultHook;
using testsupport::ScopedEnv;
using testsupport::ScopedFileSizeLimit;
using testsupport::TempDir;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes the file layer's fault hook when the test ends, however it ends.
struct HookReset {
  ~HookReset() { setFileFaultHook(nullptr); }
};

// A writer process over `dir` committing from index `first` on (to `keyCount` keys in
// turn when positive). `stop` decides, from the number of commits reported so far, when
// to kill it with SIGKILL; the reports still in the pipe are read after the kill.
// Returns the last index reported.
int RunWriterAndKill(const std::string& dir,
                     int first,
                     int keyCount,
                     const std::function<void(int reported, pid_t pid)>& onReport) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string firstText = std::to_string(first);
  const std::string keysText = std::to_string(keyCount);
  char* argv[] = {const_cast<char*>(JOURNAL_WRITER_PATH), const_cast<char*>(dir.c_str()),
                  const_cast<char*>(firstText.c_str()),
                  keyCount > 0 ? const_cast<char*>(keysText.c_str()) : nullptr, nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, JOURNAL_WRITER_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  int last = first - 1;
  int reported = 0;
  onReport(0, pid);
  char line[64];
  while (std::fgets(line, sizeof line, in)) {
    if (std::sscanf(line, "committed %d", &last) == 1)
      onReport(++reported, pid);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::fclose(in);
  EXPECT_TRUE(WIFSIGNALED(status)) << "writer ended with status " << status;
  return last;
}

TEST(JournalDurability, WriterKilledMidCommitKeepsEveryCommittedEntry) {
  TempDir dir;
  const std::string folder = dir.Path("cache");
  int first = 0;
  std::vector<int> committed;
  for (int killAfter : {7, 23, 41}) {
    const int last = RunWriterAndKill(folder, first, 0, [&](int reported, pid_t pid) {
      if (reported == killAfter)
        kill(pid, SIGKILL);
    });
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
      if (value) {
        EXPECT_EQ(*value, journalchild::ValueOf(index)) << key;
      }
    }
  }
}

TEST(JournalDurability, ResaveKilledAtRandomKeepsTheOldOrTheNewValue) {
  constexpr int kKeys = 4;
  constexpr int kRounds = 100;
  TempDir dir;
  const std::string folder = dir.Path("cache");
  std::mt19937 random(47);
  std::map<int, int> lastCommitted;  // key number -> index of its last reported commit
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int first = round * 100000;
    // The first round fills every key before it may be killed; later rounds are killed
    // after a random number of re-saves and a random pause, also before the first one.
    const int killAfter = round == 0 ? kKeys : static_cast<int>(random() % 4);
    const auto pause = std::chrono::microseconds(random() % 5000);
    const int last = RunWriterAndKill(folder, first, kKeys, [&](int reported, pid_t pid) {
      if (reported == killAfter) {
        std::this_thread::sleep_for(pause);
        kill(pid, SIGKILL);
      }
    });
    for (int i = first; i <= last; ++i)
      lastCommitted[i % kKeys] = i;
    ASSERT_EQ(lastCommitted.size(), static_cast<size_t>(kKeys));

    // The commit after the last report may have completed before the kill.
    const int inFlight = last + 1;
    DiskLruCacheImpl reopened(folder, 0, 1, 1LL << 40);
    for (int key = 0; key < kKeys; ++key) {
      std::optional<std::string> value = reopened.queryToValue(journalchild::KeyOf(key));
      ASSERT_TRUE(value) << "key " << key << " lost";
      if (inFlight % kKeys == key && *value == journalchild::ValueOf(inFlight)) {
        lastCommitted[key] = inFlight;
        continue;
      }
      EXPECT_EQ(*value, journalchild::ValueOf(lastCommitted[key])) << "key " << key;
    }
  }
}

// Where the cache makes one sync per commit, the folder is never synced on its own; the
// rows that fail the folder's sync run on a file system without that log (tmpfs).
std::optional<std::string> FolderWithSeparateSyncs(ScopedEnv& env) {
  if (access("/dev/shm", W_OK) != 0)
    return std::nullopt;
  env.Set("TMPDIR", "/dev/shm");
  return "/dev/shm";
}

TEST(JournalDurability, FailedSyncOrRenameFailsTheSaveAndCacheAndReopenAgree) {
  HookReset reset;
  struct Case {
    const char* name;
    std::vector<FileOperation> operations;
    std::string pathSuffix;
    bool existing;         // the key held "old" before the save
    bool separateSyncs;    // needs the three-sync commit
    const char* expected;  // the value afterwards; nullptr: absent
  };
  const std::vector<FileOperation> valueSync = {FileOperation::WriteOut, FileOperation::SyncFile};
  const Case cases[] = {
      {"value sync", valueSync, "k.tmp", true, false, "old"},
      {"value sync of a new key", valueSync, "k.tmp", false, false, nullptr},
      {"rename", {FileOperation::Rename}, "k.tmp", true, false, "old"},
      {"rename of a new key", {FileOperation::Rename}, "k.tmp", false, false, nullptr},
      {"journal sync", {FileOperation::SyncDescriptor}, "journal", true, false, "new"},
      {"journal sync of a new key",
       {FileOperation::SyncDescriptor},
       "journal",
       false,
       false,
       "new"},
      {"folder sync", {FileOperation::SyncDirectory}, "", true, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    if (c.separateSyncs && !FolderWithSeparateSyncs(env)) {
      std::printf("skipped \"%s\": no tmpfs at /dev/shm\n", c.name);
      continue;
    }
    TempDir dir;
    if (c.separateSyncs) {
      ASSERT_FALSE(tessel::foundation::io::file::hasOrderedMetadataLog(dir.path()));
    }
    {
      DiskLruCacheImpl cache(dir.path(), 0, 1, 1 << 20);
      if (c.existing) {
        ASSERT_EQ(cache.save("k", "old"), 3);
      }
      setFileFaultHook([&](FileOperation operation, const std::string& path) {
        for (FileOperation failing : c.operations) {
          if (operation == failing && EndsWith(path, c.pathSuffix))
            return true;
        }
        return false;
      });
      EXPECT_EQ(cache.save("k", "new"), 0);
      setFileFaultHook(nullptr);
      EXPECT_EQ(cache.queryToValue("k"),
                c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
      EXPECT_FALSE(std::ifstream(dir.Path("k.tmp")).good());
      // The edit is over: the key can be saved again.
      EXPECT_EQ(cache.save("other", "x"), 1);
    }
    DiskLruCacheImpl reopened(dir.path(), 0, 1, 1 << 20);
    EXPECT_EQ(reopened.queryToValue("k"),
              c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
  }
}

TEST(JournalDurability, FailedJournalSyncOfARemoveStillRemoves) {
  HookReset reset;
  TempDir dir;
  {
    DiskLruCacheImpl cache(dir.path(), 0, 1, 1 << 20);
    ASSERT_EQ(cache.save("k", "old"), 3);
    setFileFaultHook([](FileOperation operation, const std::string& path) {
      return operation == FileOperation::SyncDescriptor && EndsWith(path, "journal");
    });
    EXPECT_FALSE(cache.remove("k"));
    setFileFaultHook(nullptr);
    EXPECT_FALSE(cache.has("k"));
  }
  DiskLruCacheImpl reopened(dir.path(), 0, 1, 1 << 20);
  EXPECT_FALSE(reopened.has("k"));
}

// Holds the first operation the predicate picks until released.
class SyncHold {
 public:
  explicit SyncHold(std::function<bool(FileOperation, const std::string&)> picks) {
    setFileFaultHook([this, picks](FileOperation operation, const std::string& path) {
      if (!picks(operation, path))
        return false;
      std::unique_lock<std::mutex> hold(mutex_);
      if (entered_)
        return false;
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return released_; });
      return false;
    });
  }
  ~SyncHold() {
    release();
    setFileFaultHook(nullptr);
  }
  void waitEntered() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Generous: only a call that waits for the held sync takes this long.
constexpr auto kAnswerBound = std::chrono::seconds(60);

TEST(JournalDurability, OtherKeysAnswerWhileACommitIsHeldInItsSync) {
  struct Case {
    const char* name;
    std::function<bool(FileOperation, const std::string&)> picks;
    bool savesOtherKey;  // another key's commit does not need the held file
  };
  const Case cases[] = {
      {"value sync",
       [](FileOperation operation, const std::string& path) {
         return (operation == FileOperation::WriteOut || operation == FileOperation::SyncFile) &&
                EndsWith(path, "a.tmp");
       },
       true},
      {"journal sync",
       [](FileOperation operation, const std::string& path) {
         return operation == FileOperation::SyncDescriptor && EndsWith(path, "journal");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DiskLruCacheImpl cache(dir.path(), 0, 1, 1 << 20);
    ASSERT_EQ(cache.save("b", "bee"), 3);
    SyncHold hold(c.picks);
    std::future<int64_t> held =
        std::async(std::launch::async, [&] { return cache.save("a", "x"); });
    hold.waitEntered();
    std::future<bool> others = std::async(std::launch::async, [&] {
      return cache.queryToValue("b") == std::optional<std::string>("bee") && cache.has("b") &&
             (!c.savesOtherKey || cache.save("c", "sea") == 3);
    });
    ASSERT_EQ(others.wait_for(kAnswerBound), std::future_status::ready);
    EXPECT_TRUE(others.get());
    hold.release();
    EXPECT_EQ(held.get(), 1);
  }
}

TEST(JournalDurability, ReleasingTheCacheWaitsForARunningCleanup) {
  TempDir dir;
  auto cache = std::make_unique<DiskLruCacheImpl>(dir.path(), 0, 1, 1 << 20);
  ASSERT_EQ(cache->save("a", "x"), 1);
  SyncHold hold([](FileOperation operation, const std::string& path) {
    return operation == FileOperation::SyncFile && EndsWith(path, "journal.tmp");
  });
  // READ records until the journal's compaction is due; the call that makes it due
  // schedules the cleanup, which takes the cache's lock until the hold is released.
  auto journal = cache->get_diskLruCache();
  while (journal->redundantOperationCount.get() < DiskLruCache::kRedundantOpCompactThreshold)
    ASSERT_TRUE(cache->has("a"));
  journal.reset();
  hold.waitEntered();
  std::future<void> released = std::async(std::launch::async, [&] { cache.reset(); });
  // Not a speed bound: the release must still be waiting however long this takes.
  EXPECT_EQ(released.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  hold.release();
  released.get();
  DiskLruCacheImpl reopened(dir.path(), 0, 1, 1 << 20);
  EXPECT_EQ(reopened.queryToValue("a"), std::optional<std::string>("x"));
}

TEST(JournalDurability, AJournalRecordCutShortByAFullDiskLosesNoLaterCommit) {
  struct Case {
    const char* name;
    off_t room;  // journal bytes that still fit while "b" is saved
  };
  const Case cases[] = {
      {"its DIRTY record", 3},      // "DIR" of "DIRTY b\n"
      {"its CLEAN record", 8 + 4},  // "DIRTY b\n" and "CLEA" of "CLEAN b 1\n"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      DiskLruCacheImpl cache(dir.path(), 0, 1, 1 << 20);
      ASSERT_EQ(cache.save("a", "1"), 1);
      {
        ScopedFileSizeLimit full(ScopedFileSizeLimit::Above(dir.Path("journal"), c.room));
        EXPECT_EQ(cache.save("b", "2"), 0);
      }
      EXPECT_EQ(cache.queryToValue("b"), std::nullopt);
      // Room again: later saves, of another key and of the same one, are kept.
      EXPECT_EQ(cache.save("c", "3"), 1);
      EXPECT_EQ(cache.save("b", "2"), 1);
    }
    DiskLruCacheImpl reopened(dir.path(), 0, 1, 1 << 20);
    EXPECT_EQ(reopened.queryToValue("a"), "1");
    EXPECT_EQ(reopened.queryToValue("b"), "2");
    EXPECT_EQ(reopened.queryToValue("c"), "3");
  }
}

}  // namespace
