// The journal disk cache over real folders: journal replay, commits, trimming and the
// registration of a folder measured while other operations go on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/storage/disk_lru_cache.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

using lookhub::cache::disklrucache::DiskLruCache;
using lookhub::cache::disklrucache::IAllowListKeyRule;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

// The header in the DiskLruCache layout: name, format version 1, application version 0, one value
// per entry, and a blank line. Journals built from it differ only in the records that follow.
const std::string kHeader = "libcore.io.DiskLruCache\n1\n0\n1\n\n";

std::shared_ptr<DiskLruCache> OpenCache(const TempDir& dir,
                                        int64_t maxSize = 1 << 20,
                                        std::shared_ptr<IAllowListKeyRule> rule = nullptr) {
  // The 0 and 1 match the third and fourth lines of kHeader. The default limit of 1 MiB is far
  // above the few bytes the other tests store, so only tests that pass their own limit meet
  // trimming.
  auto cache = std::make_shared<DiskLruCache>(dir.path(), 0, 1, maxSize, std::move(rule));
  cache->initialize();
  return cache;
}

// Covers from up to but not including to, padded to two digits: Keys(8, 11) gives e08, e09, e10.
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
         // The unknown PURGE still leaves an entry for abc, while the CLEAN late behind it is not
         // replayed. The table is thus e00 to e09 and then abc, which has no value: the rewritten
         // journal gives it length 0 and get() does not answer for it.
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
    if (c.redundant) {
      // The expected counts are records replayed minus entries left. The first fixture has five
      // records and one entry, 5 - 1 = 4; the one with PURGE has ten good records and eleven keys,
      // 10 - 11 = -1.
      EXPECT_EQ(cache->redundantOperationCount.get(), *c.redundant);
    }
    for (const std::string& key : c.keys) {
      const bool readable =
          std::find(c.readable.begin(), c.readable.end(), key) != c.readable.end();
      // The fixtures write no value files, so get() goes by the records here: a key with a CLEAN
      // record answers, while ghost, known from a READ only, does not.
      EXPECT_EQ(cache->get(key) != nullptr, readable) << key;
    }
    // An unchanged journal is compared as a prefix, so records added after loading do not matter.
    // A rewritten one must match to its last byte, which would also show a leftover "CLEAN late
    // 3".
    EXPECT_EQ(ReadFile(journal).substr(0, c.after ? std::string::npos : c.journal.size()),
              c.after ? *c.after : c.journal);
  }
}

// Sets up what a process killed during a save leaves behind, a last DIRTY without its CLEAN. The
// entry is kept only if an earlier CLEAN exists and the file a is in place; otherwise the entry
// and its files go.
TEST(DiskLruCacheJournal, InterruptedEditKeepsAReadableEntry) {
  struct Case {
    const char* name;
    std::string journal;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> value;  // of "a" after loading; none: dropped
  };
  // The recorded length 3 fits "old" but not "newer". In the case killed after the rename the
  // snapshot and the total must therefore show 5, taken from the file and not from the record.
  const std::string resave = kHeader + "DIRTY a\nCLEAN a 3\nDIRTY a\n";
  const Case cases[] = {
      {"killed before the rename", resave, {{"a", "old"}, {"a.tmp", "newer"}}, "old"},
      {"killed after the rename", resave, {{"a", "newer"}}, "newer"},
      {"clean file missing", resave, {{"a.tmp", "newer"}}, std::nullopt},
      {"new entry", kHeader + "DIRTY a\n", {{"a", "newer"}, {"a.tmp", "x"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.WriteFile("journal", c.journal);
    for (const auto& [name, content] : c.files)
      dir.WriteFile(name, content);
    auto cache = OpenCache(dir);
    // The unfinished a.tmp goes in all four cases, whether or not the entry is kept.
    EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("a.tmp")));
    auto snapshot = cache->get(std::string("a"));
    ASSERT_EQ(snapshot != nullptr, c.value.has_value());
    if (c.value) {
      EXPECT_EQ(snapshot->lengths, std::vector<int64_t>{static_cast<int64_t>(c.value->size())});
      EXPECT_EQ(ReadFile(dir.Path("a")), *c.value);
      EXPECT_EQ(cache->get_size(), static_cast<int64_t>(c.value->size()));
    } else {
      EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("a")));
    }
  }
}

// The next start would stop at PURGE again, so a record merely appended behind it would be lost.
// The first start must rewrite the journal before fresh is added.
TEST(DiskLruCacheJournal, RecordsAfterAnUnknownRecordSurviveTheNextStart) {
  TempDir dir;
  dir.WriteFile("journal", kHeader + TenCleanRecords() + "PURGE abc\n");
  {
    // The block ends this cache before the folder is opened again, so the second one knows only
    // what is on disk.
    auto cache = OpenCache(dir);
    auto editor = cache->edit(std::string("fresh"));
    ASSERT_TRUE(editor);
    // The stream is not closed explicitly, yet commit() must publish both bytes, as the length 2
    // below shows.
    editor->newOutputStream(0)->write(Bytes{'x', 'y'});
    editor->commit();
  }
  auto reopened = OpenCache(dir);
  auto snapshot = reopened->get(std::string("fresh"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->lengths, std::vector<int64_t>{2});
}

// A journal this user may read but not append to (another account's, rebuilt by a run under
// sudo) describes the cache correctly: it is rewritten from what it says, not taken for a
// damaged one and the cache emptied.
TEST(DiskLruCacheJournal, AJournalThatCannotBeAppendedToIsRewrittenAndTheEntriesKept) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  TempDir dir;
  // The folder and the value are handed to the other user further down while the journal stays
  // root's with mode 0644. That user can read it and, owning the folder, replace it, but cannot
  // append to it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string journal = dir.WriteFile("journal", kHeader + "CLEAN kept 3\n");
  ASSERT_EQ(chmod(journal.c_str(), 0644), 0);  // root's own
  const std::string value = dir.WriteFile("kept", "abc");
  ASSERT_EQ(chown(value.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  ASSERT_EQ(chown(dir.path().c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  // The outcome comes back as a number, so each failing step has its own: 10 when the old entry is
  // missing, 11 when no editor is given, 0 when all went through.
  const int code = testsupport::RunAsOtherUser([&] {
    auto cache = OpenCache(dir);
    auto snapshot = cache->get(std::string("kept"));
    if (!snapshot)
      return 10;
    snapshot->close();
    auto editor = cache->edit(std::string("fresh"));
    if (!editor)
      return 11;
    editor->newOutputStream(0)->write(Bytes{'x', 'y'});
    editor->commit();
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir.Path("kept")), "abc");
  // The old entry and the one added after the rewrite must both be found, so the new journal holds
  // what was replayed as well as what followed.
  auto reopened = OpenCache(dir);
  EXPECT_TRUE(reopened->get(std::string("kept")));
  EXPECT_TRUE(reopened->get(std::string("fresh")));
}

TEST(DiskLruCache, CommitPublishesTheValueAndRecordsIt) {
  TempDir dir;
  auto cache = OpenCache(dir);
  // The second pass overwrites the same key, so the total at the end is the 2 bytes of "hi" and
  // not 5 + 2 = 7.
  for (const std::string value : {"hello", "hi"}) {
    auto editor = cache->edit(std::string("abc"));
    ASSERT_TRUE(editor);
    auto out = editor->newOutputStream(0);
    out->write(Bytes(value.begin(), value.end()));
    out->close();
    // Closing the stream publishes nothing: the bytes wait in abc.tmp until commit() moves them to
    // abc.
    EXPECT_TRUE(FileManager::getInstance().exists(dir.Path("abc.tmp")));
    editor->commit();
    EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("abc.tmp")));
    EXPECT_EQ(ReadFile(dir.Path("abc")), value);
  }
  // Each save writes DIRTY before its value and CLEAN with the byte length after it, which is how
  // a later start recognises a save that was cut off.
  EXPECT_EQ(ReadFile(dir.Path("journal")),
            kHeader + "DIRTY abc\nCLEAN abc 5\nDIRTY abc\nCLEAN abc 2\n");
  EXPECT_EQ(cache->get_size(), 2);
}

TEST(DiskLruCache, RefusesASecondEditorAndIllegalKeys) {
  TempDir dir;
  auto cache = OpenCache(dir);
  auto editor = cache->edit(std::string("abc"));
  ASSERT_TRUE(editor);
  // While the editor is open, a second edit gets null and a removal false; a read gets null too,
  // since no value has been committed yet.
  EXPECT_EQ(cache->edit(std::string("abc")), nullptr);
  EXPECT_FALSE(cache->remove(std::string("abc")));
  EXPECT_EQ(cache->get(std::string("abc")), nullptr);
  // The conversion replaces characters but does not shorten, so 121 letters stay 121 long, one
  // more than the 120 accepted below. Both get() and edit() throw for an illegal key instead of
  // answering null.
  EXPECT_THROW(cache->get(DiskLruCache::toDiskLruCacheKey(std::string(121, 'A'))),
               tessel::foundation::IllegalArgumentException);
  EXPECT_THROW(cache->edit(std::string()), tessel::foundation::IllegalArgumentException);
  EXPECT_TRUE(DiskLruCache::validateKey(std::string(120, 'a')));
  // The two capitals and the dot each become one underscore; small letters, the hyphen and the
  // digit stay.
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
  // Deleting also closes the cache, so the get() below throws rather than reporting a missing key.
  // The folder is there afterwards, without the value.
  cache->deleteCache();
  EXPECT_THROW(cache->get(std::string("abc")), tessel::foundation::IllegalStateException);
  EXPECT_TRUE(FileManager::getInstance().exists(dir.path()));
  EXPECT_FALSE(FileManager::getInstance().exists(dir.Path("abc")));
}

// An allow-list with a fixed set of keys, which trimming must pass over.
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
  // e01 is left out: with e00 spared it is the oldest key that may go.
  std::vector<std::string> allowListed = {"e00"};
  for (const std::string& key : Keys(2, 11))
    allowListed.push_back(key);
  const std::vector<std::string> everyKey = Keys(0, 11);
  const std::set<std::string> all(everyKey.begin(), everyKey.end());
  // Eleven entries of 20 bytes make 220. With limit 100, e00, e01 and e02 go, and 160 then fits
  // the doubled limit of 200, so eight stay. With limit 200, dropping e01 alone reaches 200, which
  // is not over the limit. With all keys allow-listed nothing can go, and trimming must end at 220
  // instead of looping.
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
      // Each file has the 20 bytes its CLEAN record names, so the checks on disk and on the total
      // speak of the same data.
      dir.WriteFile(key, std::string(20, 'v'));
      journal += "CLEAN " + key + " 20\n";
    }
    dir.WriteFile("journal", journal);
    auto cache = OpenCache(dir, c.maxSize, std::make_shared<AllowKeys>(c.allowed));
    {
      // The test takes the cache's lock itself and trims on this thread, so the result can be
      // checked as soon as the block ends.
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

// The journal's last record.
std::string LastRecord(const std::string& journal) {
  const std::string text = ReadFile(journal);
  const size_t end = text.find_last_of('\n');
  // Starts after the newline before the last one; the test for 0 keeps end - 1 from wrapping. A
  // journal with only its header ends in two newlines, so the answer is then the empty string.
  const size_t start = end == 0 ? 0 : text.find_last_of('\n', end - 1) + 1;
  return text.substr(start, end - start);
}

// Generous: only an operation that waits for the measure to end takes this long.
constexpr auto kAnswerBound = std::chrono::seconds(60);

TEST(DiskLruCache, AFolderIsMeasuredWhileOtherOperationsGoOn) {
  struct Case {
    const char* name;
    bool adoptedBefore;  // recorded once already, with length 7
    // Runs on another thread while the folder is measured.
    std::function<void(DiskLruCache&, const TempDir&)> meanwhile;
    std::vector<std::string> keys;  // the table afterwards, also after a reopen
    int64_t size;
    std::string lastRecord;
    bool folderLeft;
  };
  // Lives outside the cases so that the editor opened in the third one stays open after its lambda
  // returns.
  std::shared_ptr<DiskLruCache::Editor> heldEditor;
  const Case cases[] = {
      {"another key is written",
       false,
       [](DiskLruCache& cache, const TempDir&) {
         // Committed while fx is still being measured, so other enters the table first and the
         // total is its 3 bytes plus the measured 12.
         auto editor = cache.edit(std::string("other"));
         ASSERT_TRUE(editor);
         editor->newOutputStream(0)->write(Bytes{'x', 'y', 'z'});
         editor->commit();
       },
       {"other", "fx"},
       3 + 12,
       "CLEAN fx 12",
       true},
      {"the entry is removed",
       true,
       [](DiskLruCache& cache, const TempDir&) { EXPECT_TRUE(cache.remove(std::string("fx"))); },
       {},
       0,
       "REMOVE fx",
       false},
      {"the entry is being edited",
       true,
       [&heldEditor](DiskLruCache& cache, const TempDir&) {
         // An edit begun during the measure wins: the entry keeps its recorded 7 and no CLEAN fx
         // 12 may follow the editor's DIRTY.
         heldEditor = cache.edit(std::string("fx"));
         EXPECT_TRUE(heldEditor);
       },
       {"fx"},
       7,
       "DIRTY fx",
       true},
      {"the folder is deleted by hand",
       false,
       [](DiskLruCache&, const TempDir& dir) {
         // Removed without telling the cache, after the measure began. The length 12 must not be
         // recorded for a folder that is gone.
         EXPECT_TRUE(FileManager::getInstance().remove(dir.Path("fx")));
       },
       {},
       0,
       "REMOVE fx",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The files hold 3 + 4 = 7 bytes, the length of the earlier adoption. The measure below
    // answers 12 instead, so an old and a new length can be told apart.
    dir.WriteFile("fx/a", "abc");
    dir.WriteFile("fx/sub/b", "defg");
    auto cache = OpenCache(dir);
    if (c.adoptedBefore)
      cache->adoptCleanValue("fx", [](const std::string&) { return int64_t{7}; });
    std::future<void> other;
    bool answered = false;
    cache->adoptCleanValue("fx", [&](const std::string& path) {
      EXPECT_EQ(path, dir.Path("fx"));
      other = std::async(std::launch::async, [&] { c.meanwhile(*cache, dir); });
      // This callback waits for an operation on another thread. If the cache held its lock while
      // measuring, each would wait for the other; the bound ends that wait and lets the test fail
      // with a message.
      answered = other.wait_for(kAnswerBound) == std::future_status::ready;
      return int64_t{12};
    });
    ASSERT_TRUE(other.valid()) << "nothing was measured";
    // Waits until the operation has ended before the table is looked at, and passes on an
    // exception it threw.
    other.get();
    EXPECT_TRUE(answered) << "the operation waited for the measure";
    EXPECT_EQ(cache->get_lruEntryKeys(), c.keys);
    EXPECT_EQ(cache->get_size(), c.size);
    EXPECT_EQ(LastRecord(dir.Path("journal")), c.lastRecord);
    EXPECT_EQ(FileManager::getInstance().exists(dir.Path("fx")), c.folderLeft);
    const bool editLeftOpen = heldEditor != nullptr;
    // Without this reset the case after the edited one would still see an editor and skip its own
    // reopen check.
    heldEditor.reset();
    cache.reset();
    if (editLeftOpen)
      continue;  // a reopen replays it by the interrupted-edit rule, tested on its own
    auto reopened = OpenCache(dir);
    EXPECT_EQ(reopened->get_lruEntryKeys(), c.keys);
    EXPECT_EQ(reopened->get_size(), c.size);
  }
}

// The folder is missing when adoptCleanValue looks, and present once it takes the lock back
// (an unpacking moved it into place in between): its length was never measured, so the entry
// stays as it was, and a later adoption records the folder whole.
TEST(DiskLruCache, AFolderThatAppearsAfterTheMeasureLeavesTheEntryAsItWas) {
  struct Case {
    const char* name;
    bool adoptedBefore;             // recorded once already, with length 7
    std::vector<std::string> keys;  // the table afterwards, also after a reopen
    int64_t size;
    std::string lastRecord;
  };
  const Case cases[] = {
      {"a new entry", false, {}, 0, ""},
      {"an entry recorded before", true, {"fx"}, 7, "CLEAN fx 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto cache = OpenCache(dir);
    auto putFolder = [&dir] {
      dir.WriteFile("fx/a", "abc");
      dir.WriteFile("fx/sub/b", "defg");
    };
    if (c.adoptedBefore) {
      // Adopted and then removed from disk alone, so the entry keeps its length 7 although the
      // next adoption finds no folder.
      putFolder();
      cache->adoptCleanValue("fx", [](const std::string&) { return int64_t{7}; });
      ASSERT_TRUE(FileManager::getInstance().remove(dir.Path("fx")));
    }
    cache->setAfterMeasureHookForTesting(putFolder);
    cache->adoptCleanValue("fx", [](const std::string&) {
      ADD_FAILURE() << "nothing was there to measure";
      return int64_t{0};
    });
    // putFolder refers to this case's dir, so it is taken off as soon as the adoption it serves is
    // over.
    cache->setAfterMeasureHookForTesting(nullptr);
    EXPECT_EQ(cache->get_lruEntryKeys(), c.keys);
    EXPECT_EQ(cache->get_size(), c.size);
    EXPECT_EQ(LastRecord(dir.Path("journal")), c.lastRecord);
    cache.reset();
    auto reopened = OpenCache(dir);
    EXPECT_EQ(reopened->get_lruEntryKeys(), c.keys);
    EXPECT_EQ(reopened->get_size(), c.size);
    // Now the folder is there from the start and is recorded. Where an entry already had 7 bytes
    // the total stays 7 and does not become 14, since the new length replaces the old.
    reopened->adoptCleanValue("fx", [](const std::string&) { return int64_t{7}; });
    EXPECT_EQ(reopened->get_size(), 7);
    EXPECT_EQ(LastRecord(dir.Path("journal")), "CLEAN fx 7");
  }
}

}  // namespace
