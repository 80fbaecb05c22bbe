// Confinement of names and paths that come from outside (pages, configuration, the
// service, archives, command lines): the one rule every area applies before it touches a
// file. "\" is a separator in outside names as "/" is, so either one counts.
//
// Neither function looks at the file system: a caller that opens what a confined path
// names still refuses symbolic links on the way (O_NOFOLLOW, lstat), so no link can lead
// it outside its folder.
#pragma once

#include <string>
#include <vector>

namespace plat {

// True for a single plain name: not empty, not "." or "..", no "/" or "\", no "..", no NUL.
bool IsPlainName(const std::string& name);

// Splits a path relative to some folder into its components. Either separator; empty and
// "." components are skipped. False for an empty or absolute path (a leading separator),
// any ".." component or a NUL; |components| is then left empty. A path of only "." and
// separators gives no components: it names the folder itself.
bool SplitConfinedPath(const std::string& path, std::vector<std::string>* components);

}  // namespace plat
