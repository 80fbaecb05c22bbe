// Every engine event the extension sends, raised on its handler: the event's name, the JSON
// members with their kinds and values, the styled layout (keys in order, tabs, a closing
// newline, "null" without members) and the report it makes or does not make.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ceflib/common/util/json_read.h"
#include "extension/rtc/tests/vela_extension_test_support.h"
#include "platform/velaengine/tests/engine_event_cases.h"

namespace velaext_test {
namespace {

using velatest::WireKind;

bool IsIntegral(const Json::Value& v) {
  return v.type() == Json::intValue || v.type() == Json::uintValue;
}

bool HasKind(const Json::Value& v, WireKind kind) {
  switch (kind) {
    case WireKind::kInt:
      return IsIntegral(v) && v.isInt();
    case WireKind::kUInt:
      return IsIntegral(v) && v.isUInt();
    case WireKind::kReal:
      return v.type() == Json::realValue;
    case WireKind::kText:
      return v.isString();
    case WireKind::kBool:
      return v.isBool();
    case WireKind::kArray:
      return v.isArray();
  }
  return false;
}

using EventJsonTest = VelaExtensionTest;

TEST_F(EventJsonTest, EveryEventSendsItsMembers) {
  std::set<std::string> names;
  for (const velatest::EngineEventCase& c : velatest::EngineEventCases()) {
    SCOPED_TRACE(c.name);
    names.insert(c.name);
    host_.Clear();
    reports_.Clear();
    c.raise(*vela_);

    const std::vector<SeenEvent> sent = host_.Events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, c.name);
    Json::Value root;
    ASSERT_TRUE(util::ParseJson(sent[0].data, &root)) << sent[0].data;
    // The styled writer's layout, keys in ascending order.
    EXPECT_EQ(root.toStyledString(), sent[0].data);
    if (c.members.empty()) {
      EXPECT_EQ(sent[0].data, "null\n");
    } else {
      ASSERT_TRUE(root.isObject()) << sent[0].data;
      EXPECT_EQ(root.size(), c.members.size()) << sent[0].data;
      for (const velatest::WireMember& m : c.members) {
        SCOPED_TRACE(m.key);
        ASSERT_TRUE(root.isMember(m.key));
        EXPECT_TRUE(HasKind(root[m.key], m.kind)) << util::JsonToCompactText(root[m.key]);
        EXPECT_EQ(util::JsonToCompactText(root[m.key]), m.value);
      }
    }

    const std::string tag = std::string("VelaWrapperExtension::") + c.name + " ";
    if (c.report)
      EXPECT_EQ(reports_.Matching(tag), (std::vector<std::string>{tag + c.report}));
    else
      EXPECT_TRUE(reports_.Matching(tag).empty());
  }
  // One case per named event of the interface.
  EXPECT_EQ(names.size(), 80u);
}

TEST_F(EventJsonTest, ListsAndTextsAtTheirEdges) {
  velartc::StreamProfile profile;
  const struct {
    const char* name;
    std::function<void()> raise;
    const char* key;
    const char* value;
  } cases[] = {
      // A count of 0 or less (or no list) sends an empty array and the engine's count.
      {"OnStreamAdd",
       [&] {
         vela_->OnStreamAdd({"s", "u", false, true, true, &profile, -1});
       },
       "profileCount", "-1"},
      {"OnStreamAdd",
       [&] {
         vela_->OnStreamAdd({"s", "u", false, true, true, &profile, 0});
       },
       "profiles", "[]"},
      {"OnStreamRemove",
       [&] {
         vela_->OnStreamRemove({"s", "u", false, true, true, nullptr, 3});
       },
       "profiles", "[]"},
      {"OnAudioVolumeIndication", [&] { vela_->OnAudioVolumeIndication(nullptr, 0, 4); },
       "speakerNumber", "0"},
      // A null text from the engine goes out as "".
      {"OnStreamAdd",
       [&] {
         vela_->OnStreamAdd({nullptr, nullptr, false, false, false, nullptr, 0});
       },
       "userId", R"("")"},
      {"OnRtcConfigureEngineFinished", [&] { vela_->OnRtcConfigureEngineFinished(0, nullptr); },
       "reason", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.key);
    host_.Clear();
    c.raise();
    const std::vector<SeenEvent> sent = host_.Events(c.name);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Member(sent[0].data, c.key), c.value);
  }
}

}  // namespace
}  // namespace velaext_test
