// Where the client keeps things on this machine. One function answers every well-known
// folder and honours HOME and the XDG_* variables, so tests run in a temporary HOME.
#pragma once

#include <string>

namespace plat {

enum class KnownFolder {
  kHome,            // $HOME, else the password database
  kProgram,         // the program folder (ProgramDir)
  kRoamingAppData,  // $XDG_DATA_HOME, else ~/.local/share
  kLocalAppData,    // $XDG_STATE_HOME, else ~/.local/state
  kDesktop,         // $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
  kPrograms,        // the roaming folder + "/applications" (where .desktop entries live)
  kRuntime,         // $XDG_RUNTIME_DIR/Tutorly_Vararor, else /tmp/Tutorly_Vararor-<uid>
  kTemp,            // $TMPDIR, else /tmp; the one answer that ends in "/"
};

// The folder's absolute path without a trailing "/" (except kTemp). With create, missing
// folders along the path are made with mode 0700. The runtime folder is always created and
// is refused (empty answer) unless it is a real folder owned by this user. Empty when the
// folder cannot be named (no HOME and no password entry).
std::string knownFolder(KnownFolder which, bool create = false);

// Creates every missing folder of an absolute or relative path with the given mode (the
// existing ones are left as they are). True when the path is a folder afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace plat
