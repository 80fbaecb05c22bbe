// The effect store in a temporary effect folder: archives written with their MD5, unpacked
// into folders that count against the limit, the id map, eviction with the region and draft
// allow-list, hostile archives and targets outside the folder, and clearing.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lookkit/model/exceptions.h"
#include "lookkit/storage/effect_disk_lru_cache.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace lookhub::cache {
namespace {

using storetest::Listing;
using storetest::MakeConfig;
using storetest::MakeEffect;
using storetest::Md5;
using storetest::OpenFile;
using storetest::ZipBytes;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

FileManager& Files() {
  return FileManager::getInstance();
}

// Writes the archive bytes as the effect's download, with their MD5.
std::optional<std::string> WriteArchive(EffectDiskLruCache& cache,
                                        const model::Effect& effect,
                                        const TempDir& dir,
                                        const std::string& bytes) {
  // The download lies beside fx and not in it, so listings of the effect folder do not show it.
  const std::string source = dir.WriteFile("download.bin", bytes);
  auto stream = OpenFile(source);
  // Digest and length are both taken from the bytes themselves, so the write passes its MD5 check
  // even when the bytes are no archive.
  std::optional<std::string> path = cache.writeEffectZip(
      effect, *stream, Md5(bytes), static_cast<int64_t>(bytes.size()), nullptr);
  stream->close();
  return path;
}

std::string IdOf(const std::string& effectDir, const std::string& id) {
  // Builds a new store on each call, so the answer shows what reached the map file, not what the
  // cache under test holds in memory. An id that is absent gives the empty string.
  return settings::SettingsFactory::getInstance()
      .createSettings(effectDir + "/effectid_map")
      ->getString(id, "");
}

TEST(EffectStore, WritesUnpacksAndRegistersAnEffect) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  auto monitor = std::make_shared<storetest::RecordingMonitor>();
  // The folder is given with a trailing slash, yet the paths expected below contain a single one.
  EffectDiskLruCache cache(MakeConfig(fx + "/", std::nullopt, nullptr, monitor));
  auto effect = MakeEffect(fx, "12345", "52310");
  const std::string archive = ZipBytes(dir, {{"config.json", std::string(100, 'c')},
                                             {"deep/", ""},
                                             {"deep/a.bin", std::string(200, 'a')}});

  const std::optional<std::string> path = WriteArchive(cache, *effect, dir, archive);
  // The store is asked for 12345.zip, but the file is 12345_zip, because the dot becomes an
  // underscore in the key.
  ASSERT_EQ(path, fx + "/12345_zip");
  EXPECT_EQ(ReadFile(*path), archive);
  EXPECT_EQ(IdOf(fx, "12345"), "52310");

  ASSERT_TRUE(cache.unzipEffect(*path, *effect));
  EXPECT_EQ(ReadFile(fx + "/12345/deep/a.bin"), std::string(200, 'a'));
  // The archive is unpacked into 12345_tmp and then moved into place. Afterwards neither that
  // folder nor the archive may be left, on disk or as an entry.
  EXPECT_FALSE(Files().exists(fx + "/12345_tmp"));
  EXPECT_FALSE(Files().exists(*path));
  EXPECT_FALSE(cache.has("12345.zip"));
  EXPECT_TRUE(cache.has("12345"));
  // The two files make 100 + 200 = 300. The directory entry adds nothing and the deleted archive
  // no longer counts.
  EXPECT_EQ(cache.get_diskLruCache()->get_size(), 300);
  EXPECT_NE(ReadFile(fx + "/journal").find("CLEAN 12345 300\n"), std::string::npos);
  ASSERT_EQ(monitor->events().size(), 1u);
  // Status 0 stands for success; the failed unpackings in the next test report 1.
  EXPECT_EQ(monitor->events()[0].status, 0);

  // A newer archive replaces the older folder.
  const std::string newer = ZipBytes(dir, {{"only.txt", "new"}});
  ASSERT_TRUE(cache.unzipEffect(*WriteArchive(cache, *effect, dir, newer), *effect));
  EXPECT_EQ(Listing(fx + "/12345"), std::vector<std::string>{"only.txt"});
  // Only the 3 bytes of "new" count, so the 300 of the replaced folder were taken off the total.
  EXPECT_EQ(cache.get_diskLruCache()->get_size(), 3);

  cache.removeEffect(*effect);
  EXPECT_FALSE(Files().exists(fx + "/12345"));
  EXPECT_EQ(cache.get_diskLruCache()->get_size(), 0);
}

TEST(EffectStore, FailedUnpackingsLeaveNeitherTmpNorTarget) {
  struct Case {
    const char* what;
    std::optional<int32_t> hostAnswer;  // none: the library's extractor
    bool corrupt;
  } cases[] = {
      {"corrupt archive", std::nullopt, true},
      {"host unzipper fails", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    auto monitor = std::make_shared<storetest::RecordingMonitor>();
    auto config = MakeConfig(fx, std::nullopt, nullptr, monitor);
    auto host = std::make_shared<storetest::CountingUnzipper>(c.hostAnswer.value_or(0));
    // The host unzipper is installed only when the case gives it an answer. In the other case its
    // call count must stay 0, which shows that the library's extractor did the work.
    if (c.hostAnswer)
      config->get_fileUnZipper()->set(host);
    EffectDiskLruCache cache(config);
    auto effect = MakeEffect(fx, "7", "70");
    // Writing checks the digest, not the format, so the corrupt bytes are stored like any archive
    // and fail only when they are unpacked.
    const std::string bytes =
        c.corrupt ? std::string("PK\x03\x04 not an archive") : ZipBytes(dir, {{"a", "b"}});
    const std::optional<std::string> path = WriteArchive(cache, *effect, dir, bytes);
    ASSERT_TRUE(path);

    EXPECT_FALSE(cache.unzipEffect(*path, *effect));
    EXPECT_FALSE(Files().exists(fx + "/7_tmp"));
    EXPECT_FALSE(Files().exists(fx + "/7"));
    // A failed unpacking drops the stored archive too, both the file and its entry, while the id
    // recorded when it was written stays in the map.
    EXPECT_FALSE(Files().exists(*path));
    EXPECT_FALSE(cache.has("7.zip"));
    EXPECT_FALSE(cache.has("7"));
    EXPECT_EQ(IdOf(fx, "7"), "70");
    EXPECT_EQ(host->calls.size(), c.hostAnswer ? 1u : 0u);
    ASSERT_EQ(monitor->events().size(), 1u);
    EXPECT_EQ(monitor->events()[0].status, 1);
    EXPECT_EQ(monitor->events()[0].fields["error_msg"], "unzip failed!");
  }
}

TEST(EffectStore, HostileArchivesWriteNothing) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    size_t truncateBy;
  } cases[] = {
      {"climbing entry", {{"ok.txt", "x"}, {"../x", "escaped"}}, 0},
      {"absolute entry", {{"ok.txt", "x"}, {"/tmp/abs-entry", "escaped"}}, 0},
      {"link entry", {{"ok.txt", "x"}, {"link", "/etc/passwd", S_IFLNK | 0777}}, 0},
      {"2 MiB entry", {{"ok.txt", "x"}, {"big.bin", std::string(2 << 20, 'b')}}, 0},
      {"truncated central directory", {{"ok.txt", "x"}, {"b.txt", "y"}}, 30},
  };
  // Half the size of the 2 MiB entry and far above the others, so the bound is what stops that
  // case alone.
  constexpr int64_t kBound = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    std::string bytes = ZipBytes(dir, c.entries);
    // A zip ends with a directory end record of at least 22 bytes, so cutting 30 bytes damages it
    // and the archive can no longer be listed properly.
    bytes.resize(bytes.size() - c.truncateBy);
    const std::string archive = dir.WriteFile("hostile.zip", bytes);

    // The harmless ok.txt comes first in each archive, so an extractor that merely stopped at the
    // bad entry would leave it behind. The whole target must be absent.
    EXPECT_FALSE(Files().unzip(archive, fx + "/target", kBound));
    EXPECT_FALSE(Files().exists(fx + "/target"));
    EXPECT_FALSE(Files().exists(dir.Path("x")));
    EXPECT_FALSE(Files().exists("/tmp/abs-entry"));
    // From fx/target the name ../x leads to fx/x, which this empty listing rules out together with
    // any half-made folder.
    EXPECT_EQ(Listing(fx), std::vector<std::string>{});

    // Through the store (whose bound is the cache limit, so the big entry passes there).
    if (std::string(c.what) == "2 MiB entry")
      continue;
    EffectDiskLruCache cache(MakeConfig(fx));
    auto effect = MakeEffect(fx, "9", "90");
    EXPECT_FALSE(cache.unzipEffect(archive, *effect));
    EXPECT_FALSE(Files().exists(fx + "/9"));
    EXPECT_FALSE(Files().exists(fx + "/9_tmp"));
    EXPECT_FALSE(Files().exists(dir.Path("x")));
  }
}

TEST(EffectStore, TargetsOutsideTheEffectFolderAreLeftAlone) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  const std::string outside = dir.MakeDir("outside");
  dir.WriteFile("outside/keep.txt", "mine");
  dir.WriteFile("fx/sub/keep.txt", "mine");
  // What else the effect folder holds: the update check's settings and the resources.
  dir.WriteFile("fx/version/settingsmap", "seen");
  dir.WriteFile("fx/resource_ex/r/keep.txt", "mine");
  const std::string archive = dir.WriteFile("a.zip", ZipBytes(dir, {{"a.txt", "a"}}));
  EffectDiskLruCache cache(MakeConfig(fx));
  // Opens the disk cache before its journal is copied, so that the comparison at the end starts
  // from an existing journal.
  ASSERT_TRUE(cache.get_diskLruCache());
  const std::string journal = ReadFile(fx + "/journal");
  // The refused targets are a folder outside fx, the same one spelt with "..", a path two levels
  // down, fx itself, and names that the store or its neighbours already use directly inside fx.
  for (const std::string& target :
       {outside, fx + "/../outside", fx + "/sub/deeper", fx + "/journal", fx, fx + "/effectid_map",
        fx + "/version", fx + "/resource_ex"}) {
    SCOPED_TRACE(target);
    // The id climbs out as well, so a target built from it instead of from the unzip path would
    // also miss the effect folder.
    auto effect = MakeEffect(fx, "../outside", "1");
    effect->set_unzipPath(target);
    EXPECT_FALSE(cache.unzipEffect(archive, *effect));
    cache.removeEffect(*effect);
    EXPECT_EQ(Listing(outside), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "mine");
    EXPECT_EQ(ReadFile(fx + "/sub/keep.txt"), "mine");
    EXPECT_EQ(ReadFile(fx + "/version/settingsmap"), "seen");
    EXPECT_EQ(ReadFile(fx + "/resource_ex/r/keep.txt"), "mine");
    EXPECT_FALSE(Files().exists(target + "_tmp"));
    // A refused target leaves the archive alone, unlike the failed unpackings tested above, which
    // delete the stored one.
    EXPECT_TRUE(Files().exists(archive));
  }
  // An identical journal shows that neither the unpackings nor the removals recorded a key for
  // these targets.
  EXPECT_EQ(ReadFile(fx + "/journal"), journal);
}

TEST(EffectStore, EvictionSparesTheRegionListAndDrafts) {
  // 12345 is unpacked first, so it is the oldest and goes unless something spares it. BR does and
  // br does not, so case matters. A draft spares it with no region and with RU alike, and the log
  // then names the draft as the reason.
  struct Case {
    std::optional<std::string> region;
    std::vector<std::string> drafts;
    bool keeps12345;
    // Null when no line is looked for. The literals are split after the last hex escape because \x
    // takes all hex digits that follow and would swallow the B of BR or the d of draft.
    const char* logLine;
  } cases[] = {
      {"BR",
       {},
       true,
       "cleaneffect: allowlist\xEF\xBC\x9A"
       "BR, key: 12345"},
      {"br", {}, false, nullptr},
      {"RU", {}, false, nullptr},
      {std::nullopt,
       {"12345"},
       true,
       "cleaneffect: allowlist\xEF\xBC\x9A"
       "draft, key: 12345"},
      {"RU",
       {"12345"},
       true,
       "cleaneffect: allowlist\xEF\xBC\x9A"
       "draft, key: 12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region.value_or("no region"));
    storetest::ScopedLog log;
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    // Two folders of 600 bytes make 1200, over the limit of 1000, so one of them has to go and 600
    // must remain.
    EffectDiskLruCache cache(
        MakeConfig(fx, c.region, std::make_shared<std::vector<std::string>>(c.drafts)), 1000);
    // Archives from outside the store, so that the two folders are its only entries when
    // the second one passes the limit.
    auto kept = MakeEffect(fx, "12345", "52310");
    auto other = MakeEffect(fx, "777", "1");
    ASSERT_TRUE(cache.unzipEffect(
        dir.WriteFile("k.zip", ZipBytes(dir, {{"a", std::string(600, 'k')}})), *kept));
    ASSERT_TRUE(cache.unzipEffect(
        dir.WriteFile("o.zip", ZipBytes(dir, {{"a", std::string(600, 'o')}})), *other));

    const std::string evicted = c.keeps12345 ? fx + "/777" : fx + "/12345";
    const std::string survivor = c.keeps12345 ? fx + "/12345" : fx + "/777";
    // The eviction may still be going on when unzipEffect returns, so the folder and the total are
    // both polled for instead of checked once.
    ASSERT_TRUE(testsupport::PollUntil([&] { return !Files().exists(evicted); }, 20000))
        << ReadFile(fx + "/journal");
    EXPECT_TRUE(Files().exists(survivor + "/a"));
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return cache.get_diskLruCache()->get_size() == 600; }, 20000));
    if (c.logLine) {
      EXPECT_TRUE(log->Has(c.logLine));
    }
  }
}

// A stream that blocks its first read until released.
class GatedStream : public FileInputStream {
 public:
  explicit GatedStream(std::string bytes) : bytes_(std::move(bytes)) {}
  bool available() override { return offset_ < bytes_.size(); }
  int32_t read(Bytes& buffer, int32_t offset, int32_t length) override {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // Set under the mutex before waiting, so WaitEntered() returns even if the read began before
      // it was called.
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [&] { return open_; });
    }
    // Past the gate, hands out at most what is left, then -1 for the end. offset_ is used outside
    // the mutex, so reading must stay on one thread.
    const size_t n = std::min(static_cast<size_t>(length), bytes_.size() - offset_);
    if (n == 0)
      return -1;
    std::copy_n(bytes_.data() + offset_, n, buffer.data() + offset);
    offset_ += n;
    return static_cast<int32_t>(n);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::string bytes_;
  size_t offset_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(EffectStore, ArchiveKeysAndASecondWriterOfOneEffect) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  EffectDiskLruCache cache(MakeConfig(fx));
  // The dot in the id and the one before zip both turn into underscores.
  EXPECT_EQ(WriteArchive(cache, *MakeEffect(fx, "a.b", "1"), dir, "x"), fx + "/a_b_zip");

  auto effect = MakeEffect(fx, "55", "5");
  GatedStream first("archive");
  std::optional<std::string> firstPath;
  std::thread writer(
      [&] { firstPath = cache.writeEffectZip(*effect, first, Md5("archive"), 7, nullptr); });
  // Makes sure the first writer already holds the entry. Without this wait the second could get
  // there first, and the exception would come up in the writer thread.
  first.WaitEntered();
  auto second = OpenFile(dir.WriteFile("second.bin", "other"));
  EXPECT_THROW(cache.writeEffectZip(*effect, *second, Md5("other"), 5, nullptr),
               exception::CurrentEditingException);
  second->close();
  // Must come before the join, because the writer stays blocked in its first read until then.
  first.Open();
  writer.join();
  EXPECT_EQ(firstPath, fx + "/55_zip");
  // The refused second writer has left the first one's entry and bytes untouched.
  EXPECT_EQ(ReadFile(fx + "/55_zip"), "archive");

  // A digest mismatch removes the entry and throws.
  auto wrong = OpenFile(dir.WriteFile("wrong.bin", "bytes"));
  // "bytes" and "other" are both 5 long, so the length agrees and only the digest can reject the
  // write.
  EXPECT_THROW(cache.writeEffectZip(*effect, *wrong, Md5("other"), 5, nullptr),
               exception::MD5Exception);
  wrong->close();
  // The good archive stored above under the same key is gone as well, not only the rejected bytes.
  EXPECT_FALSE(cache.has("55.zip"));
}

// A host unzipper whose first call waits until released; it records how many calls overlap.
class GatedUnzipper : public bridge::IFileUnzipper {
 public:
  int32_t unZip(const std::string& zipPath, const std::string& destination) override {
    std::unique_lock<std::mutex> hold(mutex_);
    // Counted before the wait, so a call held at the gate already counts as active and a second
    // one arriving meanwhile would raise the maximum to 2.
    ++active_;
    maxActive_ = std::max(maxActive_, active_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    // The mutex is released while extracting, so that an overlapping call can enter and be
    // counted; holding it would hide the overlap.
    hold.unlock();
    const bool ok = Files().unzip(zipPath, destination);
    hold.lock();
    --active_;
    return ok ? 0 : 1;
  }
  void WaitCalls(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return calls_ >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    // The gate stays open from here on, so the second unpacking runs straight through.
    open_ = true;
    changed_.notify_all();
  }
  int maxActive() {
    std::lock_guard<std::mutex> hold(mutex_);
    return maxActive_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int active_ = 0, maxActive_ = 0, calls_ = 0;
  bool open_ = false;
};

TEST(EffectStore, TwoUnpackingsOfOneEffectDoNotOverlap) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  auto config = MakeConfig(fx);
  auto host = std::make_shared<GatedUnzipper>();
  config->get_fileUnZipper()->set(host);
  EffectDiskLruCache cache(config);
  auto effect = MakeEffect(fx, "6", "60");
  // Both archives lie outside the store, which would keep them under the one name 6_zip.
  const std::string first = dir.WriteFile("first.zip", ZipBytes(dir, {{"a", "first"}}));
  const std::string second = dir.WriteFile("second.zip", ZipBytes(dir, {{"a", "second"}}));

  bool firstOk = false, secondOk = false;
  std::thread one([&] { firstOk = cache.unzipEffect(first, *effect); });
  // The first unpacking is now inside the host and holds the folder. This fixes the order, so the
  // content left at the end must be "second".
  host->WaitCalls(1);
  std::promise<void> started;
  std::thread two([&] {
    // Tells only that the thread is running, not that it has reached the folder's lock, hence the
    // pause after it.
    started.set_value();
    secondOk = cache.unzipEffect(second, *effect);
  });
  started.get_future().wait();
  // Give the second unpacking the chance to overlap before the first goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Opened before the joins, since both threads depend on the first call getting past the gate.
  host->Open();
  one.join();
  two.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_EQ(host->maxActive(), 1);
  EXPECT_EQ(ReadFile(fx + "/6/a"), "second");
  EXPECT_FALSE(Files().exists(fx + "/6_tmp"));
}

TEST(EffectStore, ClearLeavesAFreshJournalAndAnEmptyIdMap) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  EffectDiskLruCache cache(MakeConfig(fx));
  auto effect = MakeEffect(fx, "3", "30");
  ASSERT_TRUE(
      cache.unzipEffect(*WriteArchive(cache, *effect, dir, ZipBytes(dir, {{"a", "b"}})), *effect));
  // Together with the unpacked folder and the saved text this puts three kinds of content into the
  // store, and clear() must remove them all.
  WriteArchive(cache, *MakeEffect(fx, "4", "40"), dir, "zip");
  cache.save("effectchannelpanel", "{}");

  cache.clear();
  // Taken before IdOf opens the map, so the listing shows that clear() itself leaves both files
  // behind. The journal then holds its header and no records.
  EXPECT_EQ(Listing(fx), (std::vector<std::string>{"effectid_map", "journal"}));
  EXPECT_EQ(ReadFile(fx + "/journal"), "libcore.io.DiskLruCache\n1\n0\n1\n\n");
  EXPECT_EQ(IdOf(fx, "3"), "");
  // Asks the store that the cache class itself hands out, which answers from memory: id 4 must be
  // forgotten there too, not only in the file.
  EXPECT_EQ(EffectDiskLruCache::idMapSettings().get()->getString("4", ""), "");
}

}  // namespace
}  // namespace lookhub::cache
