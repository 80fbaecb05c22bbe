// linkfix run as a program in a temporary HOME: which shortcuts it renames, and that it
// never replaces one or leaves its folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "base/os/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Without TUTORLY_BIN_DIR the program is looked for in the current directory.
std::string Linkfix() {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  return std::string(bin ? bin : ".") + "/linkfix";
}

// Every file below the folder with its content, paths relative to it.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), folder).string()] =
          testsupport::ReadFile(entry.path().string());
    }
  }
  return files;
}

// One run of the program: after must name every regular file left below HOME, not only the renamed
// ones.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> before;  // relative to HOME
  std::map<std::string, std::string> after;
};

const char kDesk[] = "Desktop/";
const char kApps[] = ".local/share/applications/";

std::string D(const std::string& name) {
  return kDesk + name + ".desktop";
}
std::string A(const std::string& name) {
  return kApps + name + ".desktop";
}

}  // namespace

TEST(LinkfixTest, RenamesShortcutsAsTheTableSays) {
  // The program joins its arguments with blanks, so the second row is parsed as "--old_shortcut=
  // Foo  --new_shortcut=Bar" and the value is trimmed to Foo. Quotes are not stripped, so that row
  // looks for a file with quotes in its name and finds none. Where the desktop target exists, the
  // applications shortcut is still renamed, as each file is handled by itself. In the refusal rows
  // the old name does lead to an existing file, so it is the name check that keeps it in place.
  const Case cases[] = {
      {"all three renamed",
       {"--old_shortcut=Foo", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}, {A("Foo"), "p"}, {A("UnInstallFoo"), "u"}},
       {{D("Bar"), "d"}, {A("Bar"), "p"}, {A("UnInstallBar"), "u"}}},
      {"blanks round the value",
       {"--old_shortcut=", "Foo", "", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}},
       {{D("Bar"), "d"}}},
      {"names with single hyphens and blanks",
       {"--old_shortcut=My App-1", "--new_shortcut=My App-2"},
       {{D("My App-1"), "d"}},
       {{D("My App-2"), "d"}}},
      {"quotes stay part of the name",
       {"--old_shortcut=\"Foo\"", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}},
       {{D("Foo"), "d"}}},
      {"only the desktop shortcut exists",
       {"--old_shortcut=Foo", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}, {A("Other"), "o"}},
       {{D("Bar"), "d"}, {A("Other"), "o"}}},
      {"target exists: untouched",
       {"--old_shortcut=Foo", "--new_shortcut=Bar"},
       {{D("Foo"), "old"}, {D("Bar"), "existing"}, {A("Foo"), "p"}},
       {{D("Foo"), "old"}, {D("Bar"), "existing"}, {A("Bar"), "p"}}},
      {"later key wins",
       {"--new_shortcut=Baz", "--old_shortcut=Foo", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}},
       {{D("Bar"), "d"}}},
      {"new name with dot-dot refused",
       {"--old_shortcut=Foo", "--new_shortcut=../Bar"},
       {{D("Foo"), "d"}, {A("Foo"), "p"}},
       {{D("Foo"), "d"}, {A("Foo"), "p"}}},
      {"new name with a backslash refused",
       {"--old_shortcut=Foo", "--new_shortcut=Sub\\Bar"},
       {{D("Foo"), "d"}, {A("Foo"), "p"}},
       {{D("Foo"), "d"}, {A("Foo"), "p"}}},
      {"old name with a backslash refused",
       {"--old_shortcut=Sub\\Foo", "--new_shortcut=Bar"},
       {{D("Sub\\Foo"), "d"}},
       {{D("Sub\\Foo"), "d"}}},
      {"old name with slash refused",
       {"--old_shortcut=../Desktop/Foo", "--new_shortcut=Bar"},
       {{D("Foo"), "d"}},
       {{D("Foo"), "d"}}},
      {"no keys: nothing changes",
       {},
       {{D("Foo"), "d"}, {kDesk + std::string(".desktop"), "e"}},
       {{D("Foo"), "d"}, {kDesk + std::string(".desktop"), "e"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home for each row keeps the files of one from reaching the next.
    testsupport::TempHome home;
    std::filesystem::create_directories(home.desktop_dir());
    std::filesystem::create_directories(home.data_home() + "/applications");
    for (const auto& [path, content] : c.before)
      home.dir().WriteFile(path, content);
    int error = 0;
    auto process = plat::Process::Spawn(Linkfix(), c.args, &error);
    // A failed ASSERT ends the whole test, so later rows do not run; the EXPECTs below let the
    // loop go on.
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->Wait(20000));
    const int status = process->status();
    // This is a wait status, so the exit code counts only once WIFEXITED holds. Refused names also
    // end with 0, which leaves the files to show what happened.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The whole tree is compared, so a shortcut that landed elsewhere, such as Bar.desktop
    // directly in HOME for ../Bar, fails the row too.
    EXPECT_EQ(Files(home.home()), c.after);
  }
}
