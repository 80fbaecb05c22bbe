// Entry point of launcher: takes no arguments and always ends with status 0.
#include "LaunchApp/launcher.h"
#include "base/os/program_dir.h"

int main() {
  const std::string folder = plat::ProgramDir();
  if (!folder.empty())
    LaunchMain(folder);
  return 0;
}
