/*
 * Pins down the extension's command line parsing, its conversion of a process id from text, and
 * its log file names. ParseCommandLine returns the channel name and fills the type through a
 * pointer, while the other options land in process-wide state read through getters. That state
 * outlives a call, so each table row parses twice to show that nothing is left over from the first
 * line.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/startup/log_file.h"
#include "extension/startup/options.h"

namespace {

struct ParseCase {
  const char* label;
  std::vector<std::string> args;
  std::string name;
  std::string type;
  std::string ipcuuid;
  std::string mainprocessid;
  std::string parentprocessid;
  bool error_text;
};

std::string Parse(const std::vector<std::string>& args, std::string* type, std::string* err) {
  // The first element stands for the program name. The pointers borrow from args, which must stay
  // alive and unchanged until the parse returns.
  std::vector<const char*> argv{"extension"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  // Capture surrounds only the parse, and it must be ended before the next one starts, as gtest
  // allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  std::string name = extension::ParseCommandLine(int(argv.size()), argv.data(), type);
  *err = testing::internal::GetCapturedStderr();
  return name;
}

TEST(ExtensionOptionsTest, ParsesTheTable) {
  const ParseCase cases[] = {
      {"full line",
       {"--type=extension", "--ipcname=abc", "--ipcuuid=u", "--mainprocessid=12",
        "--parentprocessid=34"},
       "abc",
       "extension",
       "u",
       "12",
       "34",
       false},
      {"no type keeps the default", {"--ipcname=abc"}, "abc", "extension", "", "", "", false},
      {"own type", {"--type=x", "--ipcname=n"}, "n", "x", "", "", "", false},
      {"value as the next argument and a name prefix",
       {"--ipcn", "abc", "--mainproc=5"},
       "abc",
       "extension",
       "",
       "5",
       "",
       false},
      {"unknown option", {"--ipcname=abc", "--foo=1"}, "", "keep", "", "", "", true},
      {"positional argument", {"--ipcname=abc", "stray"}, "", "keep", "", "", "", true},
      {"option without value", {"--ipcname"}, "", "keep", "", "", "", true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A successful parse first, so a failed one must clear what it stored.
    std::string type = "keep", err;
    Parse({"--ipcuuid=old", "--mainprocessid=1", "--parentprocessid=2"}, &type, &err);
    // The first parse may have changed type. With the marker put back, a failed parse must leave
    // "keep" in place, while a successful one without --type must replace it with "extension".
    type = "keep";
    std::string name = Parse(c.args, &type, &err);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(extension::GetIpcUuid(), c.ipcuuid);
    EXPECT_EQ(extension::GetMainProcessId(), c.mainprocessid);
    EXPECT_EQ(extension::GetParentProcessIdText(), c.parentprocessid);
    EXPECT_EQ(!err.empty(), c.error_text) << err;
    // Calling back() on an empty string is undefined, so the newline is checked only when there is
    // text.
    if (c.error_text && !err.empty()) {
      EXPECT_EQ(err.back(), '\n');
    }
  }
}

TEST(ExtensionOptionsTest, ParentIdReadsLikeAtoi) {
  const struct {
    const char* text;
    // Leading blanks are skipped and reading stops at the first non-digit, so "12x" gives 12. Text
    // without leading digits gives 0, the same as an empty option.
    int id;
  } cases[] = {{"", 0}, {"34", 34}, {"abc", 0}, {"12x", 12}, {" 7", 7}};
  for (const auto& c : cases)
    EXPECT_EQ(extension::ProcessIdFromText(c.text), c.id) << c.text;
}

TEST(ExtensionLogFileTest, NamesByTypeAndLocalStart) {
  // tm_year counts from 1900 and tm_mon from 0, so these fields mean 5 January 2026, 09:03:07.
  // Single-digit parts must be padded, giving 20260105 for the folder and 20260105090307 in the
  // file name.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 3;
  t.tm_sec = 7;
  const struct {
    const char* type;
    const char* file;
  } cases[] = {{"extension", "extension_20260105090307.log"}, {"x", "x_20260105090307.log"}};
  for (const auto& c : cases) {
    std::string sub, file;
    extension::LogFileNames(c.type, t, &sub, &file);
    EXPECT_EQ(sub, "20260105/");
    EXPECT_EQ(file, c.file);
  }
}

}  // namespace
