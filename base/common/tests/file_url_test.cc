/*
 * Compares FileUrl with a table of paths and their exact URLs.
 */
#include "base/common/file_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "100%41" must become "100%2541": left alone, the engine would decode %41 to "A" and open another
// folder. An empty path leaves just the scheme, so FileUrl itself does not refuse it.
TEST(FileUrlTest, EncodesWhatWouldEndOrChangeThePath) {
  struct Case {
    std::string path;
    std::string url;
  } const kCases[] = {
      {"/opt/tutorly/h5/index.html", "file:///opt/tutorly/h5/index.html"},
      // Blanks and UTF-8 stay as they are: the engine reads them so.
      {"/home/Jos\xC3\xA9 M/h5", "file:///home/Jos\xC3\xA9 M/h5"},
      {"/home/u/C# apps/h5", "file:///home/u/C%23 apps/h5"},
      {"/srv/100%41/h5", "file:///srv/100%2541/h5"},
      {"/srv/what?/h5", "file:///srv/what%3F/h5"},
      {"/srv/a\\b/h5", "file:///srv/a%5Cb/h5"},
      {std::string("/srv/tab\there\x7f/h5"), "file:///srv/tab%09here%7F/h5"},
      {"", "file://"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(plat::FileUrl(c.path), c.url) << c.path;
}

}  // namespace
