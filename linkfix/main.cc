// Entry point of linkfix: linkfix --old_shortcut=<old name> --new_shortcut=<new name>.
// It reports nothing and ends with status 0.
#include <cstdlib>
#include <string>

#include "base/os/known_folder.h"
#include "linkfix/linkfix.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0)
      command_line += ' ';
    command_line += argv[i];
  }
  std::map<std::string, std::string> pairs = ParseCommandLine(command_line);
  RenameShortcuts(plat::knownFolder(plat::KnownFolder::kDesktop),
                  plat::knownFolder(plat::KnownFolder::kPrograms), pairs["old_shortcut"],
                  pairs["new_shortcut"]);
  return 0;
}
