#include "platform/crashkit/user_info_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os/known_folder.h"
#include "base/os/private_files.h"

namespace crashkit {

const char kDefaultUserInfoKey[] = "tUt0rLy";

std::string UserInfoFilePath() {
  const char kName[] = "{4E023545F9D9451C88A822D51FEA3C7F}.TMP";
  std::string folder = plat::knownFolder(plat::KnownFolder::kTemp);  // ends in "/"
  // The name is fixed: in a temporary folder other users can write too (/tmp), the first
  // user's file would keep every other user's out. The runtime folder is the user's own.
  if (!plat::IsPrivateDirectory(folder.substr(0, folder.size() - 1))) {
    const std::string runtime = plat::knownFolder(plat::KnownFolder::kRuntime, true);
    if (runtime.empty())
      return std::string();
    folder = runtime + "/";
  }
  return folder + kName;
}

std::string ScrambleUserInfo(const std::string& text, const std::string& key) {
  const std::string& used = key.size() == kUserInfoKeyLength ? key : kDefaultUserInfoKey;
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(out[i] ^ used[i % kUserInfoKeyLength]);
  return out;
}

bool ReadOwnedFile(const std::string& path, std::string* content) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() ||
      info.st_size > 1024 * 1024) {
    close(fd);
    return false;
  }
  content->clear();
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    content->append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

}  // namespace crashkit
