// Settings stores over their map file in a temporary folder: typed writes that keep or
// replace, typed reads and their number-format failures, clearing and reopening.
#include <string>

#include <gtest/gtest.h>

#include "lookkit/foundation/errors.h"
#include "lookkit/storage/settings.h"
#include "tests/support/temp_dir.h"

namespace lookhub::settings {
namespace {

using tessel::foundation::NumberFormatException;

// Reopening a folder is a second call to this helper, which is how the tests check what reached
// the file and not just what one store remembers.
std::shared_ptr<Setttings> Open(const std::string& folder) {
  return SettingsFactory::getInstance().createSettings(folder);
}

TEST(Settings, TypedWritesKeepOrReplace) {
  testsupport::TempDir dir;
  auto store = Open(dir.Path("a/effectid_map"));
  // Opening alone creates the missing folders and a file holding only the header: a name line, the
  // version 1 and a blank line.
  EXPECT_EQ(testsupport::ReadFile(dir.Path("a/effectid_map/settingsmap")), "id.to.settings\n1\n\n");
  store->putInt("n", 1);
  // A second putInt on a present key is ignored, so 1 stays. putString does replace the value, and
  // getInt then parses the new text "3".
  store->putInt("n", 2);
  EXPECT_EQ(store->getInt("n", 0), 1);
  store->putString("n", "3");
  EXPECT_EQ(store->getInt("n", 0), 3);
  // This value lies below the 32-bit minimum of -2147483648, so it survives only if the whole path
  // is 64 bits wide.
  store->putLong("big", -5000000000);
  EXPECT_EQ(store->getLong("big", 0), -5000000000);
  store->putFloat("f", 0.1f);
  // The comparison has no tolerance: the text written for a float must parse back to the same
  // float.
  EXPECT_EQ(store->getFloat("f", 0), 0.1f);
  store->putBoolean("b", true);
  EXPECT_TRUE(store->getBoolean("b", false));
  EXPECT_TRUE(store->getBoolean("missing", true));
  EXPECT_EQ(store->getString("missing", "d"), "d");
  EXPECT_FALSE(store->getStringOrNull("missing"));
  // hasKey is false for every key; remove leaves the key readable.
  EXPECT_FALSE(store->hasKey("n"));
  store->remove("n");
  EXPECT_EQ(store->getString("n", ""), "3");
  // Another store on the folder reads what was written.
  EXPECT_EQ(Open(dir.Path("a/effectid_map"))->getLong("big", 0), -5000000000);
}

TEST(Settings, TypedReadsOfStoredText) {
  testsupport::TempDir dir;
  auto store = Open(dir.Path("s"));
  // 2147483648 is one more than the largest 32-bit integer, so the same text fails as an int and
  // reads as a long.
  const std::pair<const char*, const char*> texts[] = {{"letters", "abc"}, {"over", "2147483648"},
                                                       {"plus", "+7"},     {"caps", "TRUE"},
                                                       {"yes", "yes"},     {"nan", "x1"}};
  for (const auto& [key, value] : texts)
    store->putString(key, value);
  EXPECT_THROW(store->getInt("letters", 0), NumberFormatException);
  EXPECT_THROW(store->getInt("over", 0), NumberFormatException);
  EXPECT_EQ(store->getLong("over", 0), 2147483648);
  EXPECT_EQ(store->getInt("plus", 0), 7);
  EXPECT_TRUE(store->getBoolean("caps", false));
  // The default here is true, so the false can only come from the stored text: a word other than
  // "true" reads as false and does not throw.
  EXPECT_FALSE(store->getBoolean("yes", true));
  EXPECT_THROW(store->getFloat("nan", 0), NumberFormatException);
  // This block would also pass if nothing were thrown. The throw is checked above, and here only
  // the absence of a message matters.
  try {
    store->getInt("letters", 0);
  } catch (const NumberFormatException& error) {
    EXPECT_FALSE(error.getMessage());
  }
}

TEST(Settings, ClearThenWriteRecreatesTheFile) {
  testsupport::TempDir dir;
  auto store = Open(dir.Path("v"));
  store->putString("app_version", "1.0");
  store->clear();
  EXPECT_EQ(store->getString("app_version", "none"), "none");
  // Clearing removes the header along with the records, so no text is left to read.
  EXPECT_FALSE(testsupport::ReadFile(dir.Path("v/settingsmap")).size());
  // The store stays usable after clear, and this write must leave a file that a newly opened store
  // accepts.
  store->putString("app_version", "2.0");
  EXPECT_EQ(Open(dir.Path("v"))->getString("app_version", ""), "2.0");
}

TEST(Settings, ALineWithoutABlankEndsTheRecords) {
  testsupport::TempDir dir;
  // The line "k2 v2" is well formed, yet it is lost because reading stops at "broken". The record
  // before that line is kept.
  dir.WriteFile("m/settingsmap", "id.to.settings\n1\n\nk1 v1\nbroken\nk2 v2\n");
  auto store = Open(dir.Path("m"));
  EXPECT_EQ(store->getString("k1", ""), "v1");
  EXPECT_EQ(store->getString("k2", "none"), "none");
  // A bad version line: nothing is read and every read gives its default.
  dir.WriteFile("w/settingsmap", "id.to.settings\n2\n\nk1 v1\n");
  EXPECT_EQ(Open(dir.Path("w"))->getString("k1", "d"), "d");
}

}  // namespace
}  // namespace lookhub::settings
