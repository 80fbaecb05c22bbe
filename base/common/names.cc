/*
 * Judges outside names and paths purely by their characters, refusing rather than repairing.
 */
#include "base/common/names.h"

namespace plat {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos)
    return false;
  // The explicit length 3 keeps the NUL in the set; a plain C string would end before it.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool SplitConfinedPath(const std::string& path, std::vector<std::string>* components) {
  components->clear();
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find('\0') != std::string::npos) {
    return false;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // "a/" runs once more with start equal to the size, giving an empty part that is skipped.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..")
      return false;
    if (!part.empty() && part != ".")
      parts.push_back(std::move(part));
    start = end + 1;
  }
  components->swap(parts);
  return true;
}

}  // namespace plat
