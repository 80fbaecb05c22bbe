/*
 * Pins the wording, order and uniqueness of the shared strings and looks for required pieces of
 * the homework script. The table is checked by index at the edges of its groups, so a string
 * inserted or removed in the middle shows up at the next edge.
 */
#include "ceflib/common/constants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(ConstantsTest, OrderAndGroupBoundaries) {
  const char* const* all = constants::kAllConstants;
  EXPECT_STREQ(all[0], "face++");
  EXPECT_STREQ(all[1], "sensetime");
  EXPECT_STREQ(all[2], "msg_set_cookie");
  EXPECT_STREQ(all[46], "msg_disable_separation_process");
  EXPECT_STREQ(all[47], "initCore");
  EXPECT_STREQ(all[64], "registerLogCommonCallBack");
  EXPECT_STREQ(all[65], "setCookie");
  EXPECT_STREQ(all[107], "onLoginSuccess");
  EXPECT_STREQ(all[108], "msg_download_file");
  EXPECT_STREQ(all[121], "msg_disableGpu");
  EXPECT_STREQ(all[122], "openSticker");
  EXPECT_STREQ(all[132], "call");
  EXPECT_STREQ(all[133], "msg_process_usage");
  EXPECT_STREQ(all[135], "msg_renderer_use_report");
  // Compares pointers, not text: the entry must be the very script constant.
  EXPECT_EQ(all[136], constants::kHomeworkScript);
}

TEST(ConstantsTest, SpellingsThatLookLikeMistakesStayAsTheyAre) {
  EXPECT_STREQ(constants::kMsgDBContainterToOrrery, "msg_DBContainterToOrrery");
  EXPECT_STREQ(constants::kMethodEngineSetMicphoneCtrl, "setMicphoneCtrl");
  // Two different messages, not one spelled twice.
  EXPECT_STRNE(constants::kMsgCheckUpdate, constants::kMsgUpdateCheck);
}

TEST(ConstantsTest, MessageNamesAreUniqueAndCaseSensitive) {
  std::set<std::string> seen;
  // The bound leaves out the last entry, and writing it as i + 1 avoids wrapping below zero for an
  // empty table.
  for (size_t i = 0; i + 1 < constants::kConstantCount; ++i)
    EXPECT_TRUE(seen.insert(constants::kAllConstants[i]).second) << constants::kAllConstants[i];
}

// A plain text search; the script is not run.
TEST(ConstantsTest, HomeworkScriptDeclaresItsInterface) {
  std::string script = constants::kHomeworkScript;
  for (const char* needle : {"homework_listeners", "class HomeWorkManager", "precent",
                             "NaBridge.downloadHomework", "NaBridge.getHomeworkState",
                             "version: \"2.0.0\"", "supplierCode = 2", "__bridge = bridgeAPI"})
    EXPECT_NE(script.find(needle), std::string::npos) << needle;
}

}  // namespace
