// bench_bridges_files: the two heavy paths of the file and database bridges, each beside a
// peer measured in the same run.
//   1. Unpacking a 200 MB archive into tmpfs through the Downloader's unzip path, beside
//      "unzip -qq -o" of the same archive.
//   2. A 100k-row SELECT through the database table's exec task (rows turned into JSON and
//      handed on), beside "sqlite3 -json" writing the same rows to /dev/null.
// Usage: bench_bridges_files [folder on tmpfs, default /dev/shm]
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagehost/files/db_store.h"
#include "pagehost/files/download_folder.h"
#include "pagehost/files/tests/raw_zip.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  // A steady clock never steps back, so a change of system time during a round cannot distort the
  // result.
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text-like content that deflates to about a third, like course pages and scripts.
std::string LessonText(size_t size, unsigned seed) {
  std::string out;
  out.reserve(size);
  // Unsigned arithmetic wraps by definition, so a seed gives the same text on every run. The added
  // 1 keeps seed 0 from starting at zero: it starts at 1, and its first line carries step71,
  // lesson 94488 and answer 3903.
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += "<p class=\"step" + std::to_string((x >> 8) % 97) + "\">lesson " +
           std::to_string(x % 100003) + " answer " + std::to_string((x >> 4) % 7919) + "</p>\n";
  }
  // The loop stops at the first line that reaches or passes the size; the cut makes the length
  // exact, even in the middle of a tag.
  out.resize(size);
  return out;
}

int Run(const std::string& command) {
  // The command goes through the shell, which the quoting and the redirection used below rely on.
  // Starting the shell and the tool is part of the peer's measured time.
  return std::system(command.c_str());
}

void BenchUnzip(const std::string& base) {
  const std::string root = base + "/download";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::vector<ziptest::RawEntry> entries;
  size_t total = 0;
  for (int i = 0; i < 200; ++i) {
    // Twenty files share a folder, so 200 files fill part0 to part9; i = 57 becomes
    // pkg/part2/f57.html. Each holds 1 MiB before packing.
    entries.push_back({"pkg/part" + std::to_string(i / 20) + "/f" + std::to_string(i) + ".html",
                       LessonText(1 << 20, static_cast<unsigned>(i))});
    total += entries.back().data.size();
  }
  { std::ofstream(root + "/big.zip", std::ios::binary) << ziptest::BuildZip(entries); }
  // Frees the roughly 200 MB of source text before timing starts; the total was summed in the loop
  // because it cannot be taken afterwards.
  entries.clear();
  const double mb = static_cast<double>(total) / 1e6;

  pagehost::DownloadFolder folder(root);
  // Starts far above any real time, so the first round replaces it. The best of three rounds is
  // kept, which damps noise from other work on the machine.
  double ours = 1e9;
  double peer = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Clearing the target happens before the clock starts, so each round unpacks into a fresh
    // folder without paying for the deletion.
    std::filesystem::remove_all(root + "/ours");
    std::string text;
    Clock::time_point start = Clock::now();
    const int code = folder.Unzip("big.zip", "ours", &text);
    ours = std::min(ours, SecondsSince(start));
    if (code != 0)
      std::printf("unzip failed: %d\n", code);

    std::filesystem::remove_all(root + "/peer");
    start = Clock::now();
    if (Run("unzip -qq -o '" + root + "/big.zip' -d '" + root + "/peer'") != 0)
      std::printf("unzip (peer) failed\n");
    peer = std::min(peer, SecondsSince(start));
  }
  // Rates count unpacked bytes in units of 1e6, 209.7 in total. The ratio is peer time over our
  // time, so above 1 means ours is faster: 0.5 s against 1.0 s prints 2.00.
  std::printf("unzip %.0f MB:      ours %7.1f MB/s   unzip -qq -o %7.1f MB/s   ratio %.2f\n", mb,
              mb / ours, mb / peer, peer / ours);
  std::filesystem::remove_all(root);
}

void BenchSelect(const std::string& base) {
  // The trailing slash is required, as the store appends the file name directly to this string.
  const std::string folder = base + "/database/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The SQL below repeats this number as a literal; change both together or the row check reports
  // a mismatch.
  const int kRows = 100000;
  {
    sqlite3* db = nullptr;
    sqlite3_open((folder + "rows.db").c_str(), &db);
    // Every third note is NULL and the rest contain double quotes, so the JSON path meets both
    // empty values and escaping. Row 20 is student 20, 10.0 and done "3".
    sqlite3_exec(db,
                 "CREATE TABLE t(id INTEGER, name TEXT, score REAL, note TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                 " INSERT INTO t SELECT i, 'student ' || i, i * 0.5,"
                 " CASE WHEN i % 3 = 0 THEN NULL ELSE 'done \"' || (i % 17) || '\"' END FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // Atomic because the deliver function counts on the store's loop thread while this thread resets
  // and reads. Declared before the store, so they outlive the callback that refers to them.
  std::atomic<long> rows{0};
  std::atomic<long> bytes{0};
  pagehost::DbStore store([folder] { return folder; },
                          [&](const pagehost::DbTarget&, pagehost::DbReply reply) {
                            if (reply.is_row) {
                              ++rows;
                              bytes += static_cast<long>(reply.text.size());
                            }
                          });
  // The function pointer must not be null, since the store drops rows that have no function to go
  // to. What it points at is never used here.
  auto target = [] {
    return pagehost::DbTarget{std::make_shared<int>(0), std::make_shared<int>(0)};
  };
  store.Open("rows.db", 1, target());
  // Open only posts its work. Without this wait, Exec could look the name up before it is in the
  // table and return false with nothing posted.
  store.Flush();
  double ours = 1e9;
  double peer = 1e9;
  for (int round = 0; round < 3; ++round) {
    rows = 0;
    Clock::time_point start = Clock::now();
    store.Exec("rows.db", "SELECT * FROM t", target());
    // Exec returns once the query is queued; waiting here puts the whole query, its JSON and every
    // delivery inside the measured time, and makes the row count final before it is checked.
    store.Flush();
    ours = std::min(ours, SecondsSince(start));
    if (rows != kRows)
      std::printf("rows: %ld\n", rows.load());

    start = Clock::now();
    Run("sqlite3 -json '" + folder + "rows.db' 'SELECT * FROM t' > /dev/null");
    peer = std::min(peer, SecondsSince(start));
  }
  std::printf("select %d rows:  ours %9.0f rows/s   sqlite3 -json %9.0f rows/s   ratio %.2f\n",
              kRows, kRows / ours, kRows / peer, peer / ours);
  // The store still has its connection open at this point and closes it on return; Linux lets an
  // open file be unlinked.
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps simultaneous runs in separate folders, which matters because each
  // benchmark begins by deleting its own.
  const std::string base = std::string(argc > 1 ? argv[1] : "/dev/shm") + "/bench_bridges_files." +
                           std::to_string(getpid());
  BenchUnzip(base);
  BenchSelect(base);
  // The benchmarks remove only their subfolders, so the shared parent is left for this call.
  std::filesystem::remove_all(base);
  return 0;
}
