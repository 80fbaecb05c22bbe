// update_seeds DIR: writes the update fuzzers' seeds into one folder per fuzzer under DIR
// (created when missing): packages from the tests' package builder (a plain version,
// folders, modes, names leaving the folder, a link entry, a long name), state files from
// the state file's own writer, and worker command lines as the agent passes them.

#include <string>
#include <vector>

#include "platform/upkeep_wire/launcher_state.h"
#include "tests/support/fuzz_folder.h"
#include "tests/support/zip_builder.h"

namespace {

// Builds starting inputs for three fuzzers, each in the form its fuzzer decodes: zip archives,
// JSON text and NUL-separated arguments. SeedFolders takes the command line and gives the base
// folder; main then fills one subfolder per fuzzer. Archives go through Package and most state
// files through WriteLauncherState, both checked, while inputs that need exact bytes are written
// as raw text.
void Package(const std::string& dir,
             const std::string& name,
             const std::vector<ZipEntry>& entries) {
  FUZZ_CHECK(WriteZip(dir + "/" + name, entries));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = fuzzsupport::SeedFolders(
      argc, argv, {"package_install_fuzzer", "launcher_state_fuzzer", "runner_options_fuzzer"});
  if (dir.empty())
    return 2;
  const std::string packages = dir + "/package_install_fuzzer";
  const std::string states = dir + "/launcher_state_fuzzer";
  const std::string options = dir + "/runner_options_fuzzer";

  // "res/" carries the directory type bits in its mode, while "res/lesson" has no entry of its own
  // and is only implied by the page's path.
  Package(packages, "version.zip",
          {{"Tutorly_Vararor", "#!/bin/sh\nexit 0\n", 0755},
           {"config.json", "{\"app\":\"Tutorly_Vararor\"}", 0644},
           {"res/", "", 040755},
           {"res/lesson/page.html", std::string(3000, 'p'), 0644}});
  Package(packages, "modes.zip",
          {{"ro.txt", "read only", 0444}, {"none", "x", 0}, {"dir/./sub/file", "y", 0600}});
  // One ".." cancels "a" and the next climbs above the unpacking folder.
  Package(packages, "dot-dot.zip", {{"a/../../evil", "x", 0644}});
  Package(packages, "absolute.zip", {{"/tmp/evil", "x", 0644}});
  // The second name leaves the folder only if backslashes count as separators; its mode is left to
  // ZipEntry's default.
  Package(packages, "backslash.zip", {{"a\\b\\c.txt", "x", 0644}, {"a\\..\\..\\evil", "x"}});
  // Mode 0120777 marks a symbolic link, and the entry's content is the link's target.
  Package(packages, "link.zip", {{"ok.txt", "x", 0644}, {"up", "../../outside", 0120777}});
  // "a" is first a file and then needed as a folder, so the two entries conflict.
  Package(packages, "file-then-folder.zip", {{"a", "x", 0644}, {"a/b", "y", 0644}});
  // Longer than the 255 bytes that common Linux file systems allow for one name.
  Package(packages, "long-name.zip", {{std::string(300, 'n'), "x", 0644}});

  LauncherConfig state;
  FUZZ_CHECK(WriteLauncherState(states + "/default.json", state));
  // Gives the state after an install has switched versions, with the current and back folders
  // exchanged.
  std::swap(state.curpath, state.backpath);
  FUZZ_CHECK(WriteLauncherState(states + "/flipped.json", state));
  // Quotes, a tab and non-ASCII letters exercise the writer's escaping; the leading slash stays
  // because the fuzzer requires it of each folder name it reads back.
  state.appname = "/Grüße \"lesson\"\t";
  state.midpath = "/\u4f60\u597d";
  FUZZ_CHECK(WriteLauncherState(states + "/escaped.json", state));
  // Written by hand to mix a leading backslash, no separator and a slash in one file.
  fuzzsupport::WriteWholeFile(
      states + "/backslashes.json",
      "{\"appname\":\"\\\\Tutorly_Vararor\",\"midpath\":\"main\",\"curpath\":\"\\\\current\","
      "\"backpath\":\"/new\"}");

  // Belongs with the state files because that fuzzer also reads each input as a config.json, for
  // the program name.
  fuzzsupport::WriteWholeFile(states + "/config.json",
                              "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\"}");

  // The program name comes first because the fuzzer looks for options from the second piece on.
  // "--pid" appears twice, the second time in hexadecimal, and "stray" has no key.
  const std::string command_line[] = {"patchrunner",
                                      "--pid=4242",
                                      "--identity=tutorly_upkeep_4242",
                                      "--instance_name=Tutorly",
                                      "--app_name=Tutorly_Vararor",
                                      "--app_version=3.2.1",
                                      "--target_version=3.3.0",
                                      "--download_url=https://updates.example.com/p.zip",
                                      "--download_md5=0123456789abcdef0123456789abcdef",
                                      "--strategy=silent",
                                      "--dump=/tmp/d",
                                      "--mid=main",
                                      "--exe_path=/opt/t/main/current/Tutorly_Vararor",
                                      "--isInstall=true",
                                      "--debug=false",
                                      "--enable_online_log=true",
                                      "--pid=0x10",
                                      "stray"};
  std::string joined;
  // The explicit one-character string is needed, as appending the literal "\0" would add nothing.
  // Every argument ends in a NUL, so the fuzzer sees these 18 followed by an empty piece.
  for (const std::string& arg : command_line)
    joined += arg + std::string(1, '\0');
  fuzzsupport::WriteWholeFile(options + "/agent.txt", joined);

  return 0;
}
