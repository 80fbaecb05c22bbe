// Installs each input as a downloaded package for a program that runs from
// <install>/main/current, in a private folder. The install's back version folder holds a
// link out of the install, and a link out stands where the staging folder goes. Checks that
// nothing lands outside the install, that no link is followed (the links there are either
// gone or left as they were, and none is made), that the running version is never touched,
// that no staging folder is left behind, and that the state file is flipped exactly when
// the install reports success (and left byte for byte otherwise).
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "patchrunner/package_install.h"
#include "platform/upkeep_wire/launcher_state.h"
#include "tests/support/fuzz_folder.h"

namespace fs = std::filesystem;

namespace {

// Every link below |folder| must be one planted by the layout, with its text unchanged.
void CheckLinks(const std::string& folder, const std::string& planted_link) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_symlink(error))
      FUZZ_CHECK(it->path().string() == planted_link &&
                 fuzzsupport::IsLinkTo(planted_link, "../../../outside"));
  }
  FUZZ_CHECK(!error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzFolder root("package-install-fuzz");
  const std::string install = root.Path("install");
  const std::string outside = root.Path("outside");
  fuzzsupport::PlaceArchive(data, size, root.Path("package.zip"), install);
  std::error_code error;
  fs::remove_all(outside, error);
  FUZZ_CHECK(!error);

  // The layout: the running version, a back version holding a link out of the install, a
  // link out where the staging folder goes, and a folder outside with one file.
  const std::string program = install + "/main/current/Tutorly_Vararor";
  fs::create_directories(install + "/main/current");
  fs::create_directories(install + "/main/new");
  fs::create_directories(outside);
  fuzzsupport::WriteWholeFile(program, "running");
  fuzzsupport::WriteWholeFile(install + "/main/new/old.txt", "old");
  fuzzsupport::WriteWholeFile(outside + "/marker", "keep");
  const std::string planted_link = install + "/main/new/out";
  FUZZ_CHECK(symlink("../../../outside", planted_link.c_str()) == 0);
  FUZZ_CHECK(symlink("../../outside", (install + "/main/.unpacking").c_str()) == 0);
  const std::string state_file = install + "/" + kLauncherStateFile;
  FUZZ_CHECK(WriteLauncherState(state_file, LauncherConfig()));
  const std::string state_before = fuzzsupport::ReadWholeFile(state_file);

  int last_step = -1;
  const InstallOutcome outcome = InstallPackage(root.Path("package.zip"), program, [&](int step) {
    FUZZ_CHECK(step >= 0 && step <= 100);
    last_step = step;
  });

  // Outside: only the marker, as it was.
  size_t outside_entries = 0;
  for (fs::directory_iterator it(outside, error), end; !error && it != end; it.increment(error))
    ++outside_entries;
  FUZZ_CHECK(!error && outside_entries == 1);
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(outside + "/marker") == "keep");
  // Beside the install and the package, nothing new in the private folder.
  size_t root_entries = 0;
  for (fs::directory_iterator it(root.path(), error), end; !error && it != end; it.increment(error))
    ++root_entries;
  FUZZ_CHECK(!error && root_entries == 3);

  CheckLinks(install, planted_link);
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(program) == "running");
  FUZZ_CHECK(!fs::exists(fs::symlink_status(install + "/main/.unpacking", error)));

  LauncherConfig state;
  if (outcome.ok) {
    FUZZ_CHECK(outcome.msg.empty());
    FUZZ_CHECK(last_step >= 0);
    FUZZ_CHECK(ReadLauncherState(state_file, &state));
    FUZZ_CHECK(state.curpath == "/new" && state.backpath == "/current");
    FUZZ_CHECK(fs::is_directory(fs::symlink_status(install + "/main/new", error)));
    FUZZ_CHECK(!fs::exists(fs::symlink_status(planted_link, error)));
  } else {
    FUZZ_CHECK(!outcome.msg.empty());
    FUZZ_CHECK(fuzzsupport::ReadWholeFile(state_file) == state_before);
  }
  return 0;
}
