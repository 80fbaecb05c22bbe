// Reads each input as the launcher's state file, as the launcher does at every start, and
// writes it back; and as a version's config.json, for the program name. Checks that a file taken is
// taken whole with four plain folder names (and different current and back ones), that a refused
// one leaves the config as it was, that the file written back reads as the same state, and that
// writing creates nothing beside the state file in its folder.
#include <filesystem>
#include <string>
#include <system_error>

#include "base/common/names.h"
#include "platform/upkeep_wire/launcher_state.h"
#include "tests/support/fuzz_folder.h"

namespace {

bool SameState(const LauncherConfig& a, const LauncherConfig& b) {
  return a.appname == b.appname && a.midpath == b.midpath && a.curpath == b.curpath &&
         a.backpath == b.backpath;
}

void CheckPiece(const std::string& piece) {
  FUZZ_CHECK(piece.size() > 1 && piece[0] == '/' && plat::IsPlainName(piece.substr(1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzFolder root("launcher-state-fuzz");
  const std::string folder = root.Path("install");
  const std::string path = folder + "/" + kLauncherStateFile;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  FUZZ_CHECK(!error && std::filesystem::create_directory(folder, error));
  fuzzsupport::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data), size));

  // The same bytes as a version's config.json, which comes with the downloaded package:
  // a program name taken is one plain name, and it is written and read back unchanged.
  std::string appname = "/program";
  if (ReadProgramName(path, &appname)) {
    CheckPiece(appname);
    LauncherConfig named;
    named.appname = appname;
    FUZZ_CHECK(WriteLauncherState(path, named));
    LauncherConfig again;
    FUZZ_CHECK(ReadLauncherState(path, &again) && SameState(again, named));
    fuzzsupport::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  } else {
    FUZZ_CHECK(appname == "/program");
  }

  LauncherConfig config;
  config.appname = "/program";
  const LauncherConfig before = config;
  if (!ReadLauncherState(path, &config)) {
    FUZZ_CHECK(SameState(config, before));
    return 0;
  }
  for (const std::string* piece :
       {&config.appname, &config.midpath, &config.curpath, &config.backpath})
    CheckPiece(*piece);
  FUZZ_CHECK(config.curpath != config.backpath);

  // The launcher writes back what it read (after a flip at most): the next start must read
  // the same folders.
  FUZZ_CHECK(WriteLauncherState(path, config));
  size_t entries = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    ++entries;
  FUZZ_CHECK(!error && entries == 1);
  LauncherConfig again;
  FUZZ_CHECK(ReadLauncherState(path, &again));
  FUZZ_CHECK(SameState(again, config));
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(path) == LauncherStateJson(config));
  return 0;
}
