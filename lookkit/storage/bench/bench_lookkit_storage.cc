// Benchmarks of the storage layer beside two peers on the same file system in the same run:
// durable save+get of 4 KiB values against SQLite (WAL mode with synchronous=FULL, one commit
// per save, so both force every save to the disk) and against the floor, a bare loop of the
// file operations the journal format needs per save (write and sync the value, rename, sync
// the folder where the file system needs it, append and sync the journal, read the value
// back); the peers alternate in rounds. Then reopening a 10,000-record journal (every key
// known) against opening a 10,000-row database and reading its keys, and compacting that
// journal against VACUUM. Goals: save+get at 0.9x the floor or better; the reopen within 3x
// SQLite's. Usage: bench_lookkit_storage [folder] [saves]; the folder defaults to the current
// one.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/storage/disk_lru_cache.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "tests/support/median.h"

namespace {

using lookhub::cache::DiskLruCacheImpl;
using lookhub::cache::disklrucache::DiskLruCache;
using tessel::foundation::io::file::FileManager;
using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3* OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                     nullptr),
        db, "pragma");
  Check(sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v BLOB)", nullptr,
                     nullptr, nullptr),
        db, "create");
  return db;
}

constexpr int kReopenRuns = 5;

struct Figures {
  double saveGetPerSecond;
  double reopenMillis;
  double compactMillis;
};

// Save+get of keys [from, from + count) through the journal cache; the rate in ops/s.
double CacheSaveGet(DiskLruCacheImpl& cache, int from, int count, const std::string& value) {
  const auto start = Clock::now();
  for (int i = from; i < from + count; ++i) {
    const std::string key = "key" + std::to_string(i);
    if (cache.save(key, value) != static_cast<int64_t>(value.size()) ||
        cache.queryToValue(key) != value) {
      std::fprintf(stderr, "cache save/get failed at %d\n", i);
      std::exit(1);
    }
  }
  return count / (MillisSince(start) / 1000.0);
}

void CheckSys(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

// The floor: what one durable save and get need under the journal format, with nothing
// else: the value written to "<key>.tmp" and synced (written out only, where one ordered
// metadata log commits it with the journal), DIRTY appended, the rename, the folder synced
// where the file system needs it, CLEAN appended and the journal synced, the value read.
double FloorSaveGet(const std::string& folder, int from, int count, const std::string& value) {
  const bool oneLog = tessel::foundation::io::file::hasOrderedMetadataLog(folder);
  const int journal =
      ::open((folder + "/journal").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  CheckSys(journal >= 0 && dir >= 0, "floor open");
  std::string back(value.size(), '\0');
  const auto start = Clock::now();
  for (int i = from; i < from + count; ++i) {
    const std::string key = "key" + std::to_string(i);
    const std::string clean = folder + "/" + key;
    const std::string dirty = clean + ".tmp";
    const std::string dirtyRecord = "DIRTY " + key + "\n";
    CheckSys(::write(journal, dirtyRecord.data(), dirtyRecord.size()) ==
                 static_cast<ssize_t>(dirtyRecord.size()),
             "floor journal");
    const int out = ::open(dirty.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CheckSys(
        out >= 0 && ::write(out, value.data(), value.size()) == static_cast<ssize_t>(value.size()),
        "floor value");
    CheckSys(oneLog ? ::sync_file_range(out, 0, 0,
                                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                            SYNC_FILE_RANGE_WAIT_AFTER) == 0
                    : ::fdatasync(out) == 0,
             "floor value sync");
    ::close(out);
    CheckSys(::rename(dirty.c_str(), clean.c_str()) == 0, "floor rename");
    if (!oneLog)
      CheckSys(::fsync(dir) == 0, "floor folder sync");
    const std::string cleanRecord = "CLEAN " + key + " " + std::to_string(value.size()) + "\n";
    CheckSys(::write(journal, cleanRecord.data(), cleanRecord.size()) ==
                     static_cast<ssize_t>(cleanRecord.size()) &&
                 ::fdatasync(journal) == 0,
             "floor journal sync");
    const int in = ::open(clean.c_str(), O_RDONLY | O_CLOEXEC);
    CheckSys(in >= 0 && ::read(in, &back[0], back.size()) == static_cast<ssize_t>(back.size()),
             "floor read");
    ::close(in);
  }
  const double rate = count / (MillisSince(start) / 1000.0);
  ::close(journal);
  ::close(dir);
  return rate;
}

Figures BenchCache(const std::string& root) {
  Figures f{};
  // A 10,000-record journal (every record describing a 4 KiB value).
  const std::string journalFolder = root + "/lkjournal";
  FileManager::getInstance().remove(journalFolder);
  FileManager::getInstance().mkdir(journalFolder);
  {
    std::string text = "libcore.io.DiskLruCache\n1\n0\n1\n\n";
    for (int i = 0; i < 10000; ++i)
      text += "CLEAN key" + std::to_string(i) + " 4096\n";
    FILE* file = std::fopen((journalFolder + "/journal").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // The best of a few reopens: a single one is at the mercy of the machine's load.
  f.reopenMillis = 1e9;
  for (int run = 0; run < kReopenRuns; ++run) {
    const auto start = Clock::now();
    DiskLruCacheImpl cache(journalFolder, 0, 1, 1LL << 40);
    std::shared_ptr<DiskLruCache> opened = cache.get_diskLruCache();
    f.reopenMillis = std::min(f.reopenMillis, MillisSince(start));
    if (opened->get_lruEntryKeys().size() != 10000) {
      std::fprintf(stderr, "reopened journal lost keys\n");
      std::exit(1);
    }
  }
  {
    DiskLruCacheImpl cache(journalFolder, 0, 1, 1LL << 40);
    std::shared_ptr<DiskLruCache> opened = cache.get_diskLruCache();
    const auto compactStart = Clock::now();
    opened->rebuildJournal();
    f.compactMillis = MillisSince(compactStart);
  }
  FileManager::getInstance().remove(journalFolder);
  return f;
}

// The same saves and gets as one INSERT OR REPLACE (its own transaction) and one SELECT.
double SqliteSaveGet(sqlite3* db, int from, int count, const std::string& value) {
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* get = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put, nullptr),
        db, "prepare");
  Check(sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?", -1, &get, nullptr), db, "prepare");
  const auto start = Clock::now();
  for (int i = from; i < from + count; ++i) {
    const std::string key = "key" + std::to_string(i);
    sqlite3_bind_text(put, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    Check(sqlite3_step(put), db, "insert");
    sqlite3_reset(put);
    sqlite3_bind_text(get, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(get), db, "select");
    if (sqlite3_column_bytes(get, 0) != static_cast<int>(value.size())) {
      std::fprintf(stderr, "sqlite get failed at %d\n", i);
      std::exit(1);
    }
    sqlite3_reset(get);
  }
  const double rate = count / (MillisSince(start) / 1000.0);
  sqlite3_finalize(put);
  sqlite3_finalize(get);
  return rate;
}

std::string DbPath(const std::string& root) {
  return root + "/lkbench.db";
}

void RemoveDb(const std::string& root) {
  for (const char* suffix : {"", "-wal", "-shm"})
    std::remove((DbPath(root) + suffix).c_str());
}

Figures BenchSqlite(const std::string& root, const std::string& value) {
  Figures f{};
  const std::string path = DbPath(root);
  sqlite3* db = OpenDb(path);
  sqlite3_stmt* put = nullptr;
  // Fill to 10,000 rows in one transaction, then time a cold open and first read.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put, nullptr),
        db, "prepare");
  for (int i = 0; i < 10000; ++i) {
    const std::string key = "key" + std::to_string(i);
    sqlite3_bind_text(put, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    Check(sqlite3_step(put), db, "fill");
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  f.reopenMillis = 1e9;
  for (int run = 0; run < kReopenRuns; ++run) {
    const auto start = Clock::now();
    db = OpenDb(path);
    // Every key read, as the reopened cache knows every key.
    sqlite3_stmt* keys = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT k FROM kv", -1, &keys, nullptr), db, "prepare");
    size_t keyBytes = 0;
    while (sqlite3_step(keys) == SQLITE_ROW)
      keyBytes += static_cast<size_t>(sqlite3_column_bytes(keys, 0));
    sqlite3_finalize(keys);
    f.reopenMillis = std::min(f.reopenMillis, MillisSince(start));
    if (keyBytes == 0) {
      std::fprintf(stderr, "sqlite read no keys\n");
      std::exit(1);
    }
    if (run + 1 < kReopenRuns)
      sqlite3_close(db);
  }
  {
    const auto compactStart = Clock::now();
    Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db, "vacuum");
    f.compactMillis = MillisSince(compactStart);
    sqlite3_close(db);
  }
  RemoveDb(root);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : ".";
  const int saves = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string value(4096, 'v');
  // The save+get runs alternate between the peers in rounds, so that a burst of load from
  // elsewhere on the machine does not fall on one peer only; each figure is the median.
  constexpr int kRounds = 5;
  const int perRound = std::max(1, saves / kRounds);
  std::vector<double> cacheRates;
  std::vector<double> sqliteRates;
  std::vector<double> floorRates;
  const std::string cacheFolder = root + "/lkcache";
  const std::string floorFolder = root + "/lkfloor";
  FileManager::getInstance().remove(cacheFolder);
  FileManager::getInstance().remove(floorFolder);
  FileManager::getInstance().mkdir(floorFolder);
  RemoveDb(root);
  {
    DiskLruCacheImpl cache(cacheFolder, 0, 1, 1LL << 40);
    sqlite3* db = OpenDb(DbPath(root));
    for (int round = 0; round < kRounds; ++round) {
      cacheRates.push_back(CacheSaveGet(cache, round * perRound, perRound, value));
      floorRates.push_back(FloorSaveGet(floorFolder, round * perRound, perRound, value));
      sqliteRates.push_back(SqliteSaveGet(db, round * perRound, perRound, value));
    }
    sqlite3_close(db);
  }
  FileManager::getInstance().remove(cacheFolder);
  FileManager::getInstance().remove(floorFolder);
  Figures cache = BenchCache(root);
  Figures sqlite = BenchSqlite(root, value);
  cache.saveGetPerSecond = testsupport::Median(cacheRates);
  sqlite.saveGetPerSecond = testsupport::Median(sqliteRates);
  const double floorRate = testsupport::Median(floorRates);
  std::printf("commit syncs in %s: %s\n", root.c_str(),
              tessel::foundation::io::file::hasOrderedMetadataLog(root)
                  ? "one (ordered metadata log)"
                  : "per step (value, folder, journal)");
  std::printf("%-34s %14s %14s %14s\n", "figure", "journal cache", "SQLite", "floor");
  std::printf("%-34s %14.0f %14.0f %14.0f\n", "save+get 4 KiB, durable (ops/s)",
              cache.saveGetPerSecond, sqlite.saveGetPerSecond, floorRate);
  std::printf("%-34s %14.2f %14.2f\n", "reopen 10k records (ms)", cache.reopenMillis,
              sqlite.reopenMillis);
  std::printf("%-34s %14.2f %14.2f\n", "compact 10k records (ms)", cache.compactMillis,
              sqlite.compactMillis);
  const double floorRatio = cache.saveGetPerSecond / floorRate;
  const double reopenRatio = cache.reopenMillis / sqlite.reopenMillis;
  std::printf("goal save+get >= 0.9x floor: %.2fx %s\n", floorRatio,
              floorRatio >= 0.9 ? "met" : "missed");
  std::printf("goal reopen <= 3x SQLite: %.2fx %s\n", reopenRatio,
              reopenRatio <= 3.0 ? "met" : "missed");
  return 0;
}
