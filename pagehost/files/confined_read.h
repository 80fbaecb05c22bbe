// Reading a whole file that a page names by its full path, when the path lies inside one of
// the folders the caller allows (the program folder, the download folder): the part below
// the folder is confined as a download-folder page path is (no "..", no link on the way),
// the file must be a regular file of at most |max_bytes|, and it must read whole. Either
// separator counts. Blocks its caller for the file work; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pagehost {

// The file's bytes in |*bytes|; false (and |*bytes| empty) for a path outside every folder
// in |folders|, a refused or missing path, anything but a regular file, a file over
// |max_bytes|, or a short read.
bool ReadConfinedFile(const std::string& path,
                      const std::vector<std::string>& folders,
                      size_t max_bytes,
                      std::string* bytes);

}  // namespace pagehost
