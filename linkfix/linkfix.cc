#include "linkfix/linkfix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "base/common/names.h"

namespace {

const char kShortcutSuffix[] = ".desktop";

// Only blanks count here: the command line's values are taken as the tool was given them.
std::string TrimSpaces(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos)
    return std::string();
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::map<std::string, std::string> ParseCommandLine(const std::string& command_line) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  while (true) {
    size_t cut = command_line.find("--", start);
    std::string piece = command_line.substr(start, cut == std::string::npos ? cut : cut - start);
    size_t equals = piece.find('=');
    if (equals != std::string::npos)
      pairs[TrimSpaces(piece.substr(0, equals))] = TrimSpaces(piece.substr(equals + 1));
    if (cut == std::string::npos)
      break;
    start = cut + 2;
  }
  return pairs;
}

void RenameShortcuts(const std::string& desktop,
                     const std::string& programs,
                     const std::string& old_name,
                     const std::string& new_name) {
  // Only plain names: "/", "\\" or ".." could reach outside the shortcut folders.
  if (!plat::IsPlainName(old_name) || !plat::IsPlainName(new_name))
    return;
  const std::pair<std::string, std::string> rows[] = {
      {desktop + "/" + old_name, desktop + "/" + new_name},
      {programs + "/" + old_name, programs + "/" + new_name},
      {programs + "/UnInstall" + old_name, programs + "/UnInstall" + new_name},
  };
  for (const auto& [from, to] : rows) {
    const std::string old_file = from + kShortcutSuffix;
    const std::string new_file = to + kShortcutSuffix;
    struct stat st;
    if (lstat(old_file.c_str(), &st) != 0)
      continue;
    // A shortcut that already has the new name stays as it is.
    renameat2(AT_FDCWD, old_file.c_str(), AT_FDCWD, new_file.c_str(), RENAME_NOREPLACE);
  }
}
