// The child process of the killed-writer test: commits values through the key-value cache
// over the folder given as argv[1], starting at index argv[2], and reports each finished
// commit as "committed <index>" on standard output, until it is killed.
#include <cstdio>
#include <cstdlib>

#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/tests/journal_child_values.h"

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  lookhub::cache::DiskLruCacheImpl cache(argv[1], 0, 1, 1LL << 40);
  for (int index = std::atoi(argv[2]);; ++index) {
    const std::string value = journalchild::ValueOf(index);
    if (cache.save(journalchild::KeyOf(index), value) != static_cast<int64_t>(value.size()))
      return 1;
    std::printf("committed %d\n", index);
    std::fflush(stdout);
  }
}
