// The rooms of one room name space (VELA_LB_NS) in /dev/shm, "vlb_<name space>_...". A
// member that is killed cannot remove its room, so tests and benches that kill peers remove
// their name space's rooms when they end.
#pragma once

#include <dirent.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

namespace velatest {

inline void RemoveRoomsOf(const std::string& name_space) {
  const std::string prefix = "vlb_" + name_space + "_";
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        shm_unlink(("/" + std::string(entry->d_name)).c_str());
    }
    closedir(dir);
  }
}

}  // namespace velatest
