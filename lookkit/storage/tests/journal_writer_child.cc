// The child process of the killed-writer tests: commits values through the key-value cache
// over the folder given as argv[1], starting at index argv[2], and reports each finished
// commit as "committed <index>" on standard output, until it is killed. With argv[3] = N
// the values go to N keys in turn (KeyOf(index % N)), so that existing keys are re-saved.
#include <cstdio>
#include <cstdlib>

#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/tests/journal_child_values.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4)
    return 2;
  const int keyCount = argc == 4 ? std::atoi(argv[3]) : 0;
  lookhub::cache::DiskLruCacheImpl cache(argv[1], 0, 1, 1LL << 40);
  for (int index = std::atoi(argv[2]);; ++index) {
    const std::string value = journalchild::ValueOf(index);
    const std::string key = journalchild::KeyOf(keyCount > 0 ? index % keyCount : index);
    if (cache.save(key, value) != static_cast<int64_t>(value.size()))
      return 1;
    std::printf("committed %d\n", index);
    std::fflush(stdout);
  }
}
