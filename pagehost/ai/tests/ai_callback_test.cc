// AICallback: "OnProcessHand" texts as the AI extension writes them, and malformed ones.
#include "pagehost/ai/ai_callback.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <string>

#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ipc/extension_sinks.h"
#include "pagehost/tests/fake_page_values.h"

namespace {

// The flag is stored as a JSON boolean on purpose: the parser refuses a number in its place, as
// the bad_point case shows.
Json::Value Point(double x, double y, bool detect) {
  Json::Value p(Json::objectValue);
  p["x"] = x;
  p["y"] = y;
  p["is_detect"] = detect;
  return p;
}

// One hand as the extension sends it, with |points| key points and |extension| more.
Json::Value Hand(int action, int points = 22, int extension = 2) {
  Json::Value hand(Json::objectValue);
  hand["id"] = 3;
  Json::Value rect(Json::objectValue);
  // The rectangle is 200 high, from 20 to 220, which is the figure the hand_rate check at the end
  // of the file relies on.
  rect["left"] = 10;
  rect["top"] = 20;
  rect["right"] = 110;
  rect["bottom"] = 220;
  hand["rect"] = rect;
  hand["action"] = action;
  hand["rot_angle"] = 1.5;
  hand["score"] = 0.75;
  hand["rot_angle_bothhand"] = 0;
  hand["key_points"] = Json::Value(Json::arrayValue);
  // Each point carries its own index, so a shifted read shows: point 21 is (21, 21.5) with the
  // flag false, and point 20 has the flag true.
  for (int i = 0; i < points; ++i)
    hand["key_points"].append(Point(i, i + 0.5, i % 2 == 0));
  hand["key_points_extension"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < extension; ++i)
    hand["key_points_extension"].append(Point(100 + i, 0, true));
  hand["seq_action"] = 2;
  // The parser takes a hand whose segment is -1 and drops the event for 0, so this default keeps
  // the hand valid.
  hand["segment"] = -1;
  hand["segment_width"] = 0;
  hand["segment_height"] = 0;
  return hand;
}

// Both parameters are JSON values rather than a number and a list, so a case can pass the count as
// text or null in place of the array.
Json::Value Event(const Json::Value& count, const Json::Value& hands) {
  Json::Value data(Json::objectValue);
  data["hand_count"] = count;
  data["video_height"] = 480;
  data["OrreryHandInfo_array"] = hands;
  Json::Value root(Json::objectValue);
  root["data"] = data;
  return root;
}

Json::Value Hands(std::initializer_list<Json::Value> list) {
  Json::Value out(Json::arrayValue);
  for (const Json::Value& h : list)
    out.append(h);
  return out;
}

// Drops the video height, for checks that look at the record alone.
std::unique_ptr<HandResult> Parse(const Json::Value& event) {
  int height = 0;
  return AICallback::ParseHandEvent(event.toStyledString(), &height);
}

TEST(AICallbackTest, HandEventsAreReadOrDroppedWhole) {
  SCReporter::SetSuppressed(true);
  // A good hand with one field spoilt. It is placed second in its event, so the case shows that
  // one bad hand drops the good one before it too.
  Json::Value segment_zero = Hand(11);
  segment_zero["segment"] = 0;
  Json::Value bad_point = Hand(11);
  bad_point["key_points"][3]["is_detect"] = 1;
  // |taken| says whether a record comes back, and |count| is its hand_count, checked just for
  // records that do. The count field decides, not the array's length: count 1 with no hands stays
  // 1, count 0 with one hand stays 0, and count 5 is cut to 2.
  const struct {
    const char* name;
    std::string text;
    bool taken;
    int count;
  } cases[] = {
      {"one hand", Event(1, Hands({Hand(11)})).toStyledString(), true, 1},
      {"segment -1 taken, 0 drops all", Event(2, Hands({Hand(11), segment_zero})).toStyledString(),
       false, 0},
      {"count as text", Event("1", Hands({Hand(11)})).toStyledString(), false, 0},
      {"count 1, no hands", Event(1, Json::Value(Json::arrayValue)).toStyledString(), true, 1},
      {"count 0", Event(0, Hands({Hand(11)})).toStyledString(), true, 0},
      {"a key point's flag not a boolean", Event(1, Hands({bad_point})).toStyledString(), false, 0},
      {"not JSON", "{\"data\":", false, 0},
      {"no data", "{}", false, 0},
      {"data null", "{\"data\": null}", false, 0},
      {"array null", Event(1, Json::Value()).toStyledString(), false, 0},
      {"count 5 clamped", Event(5, Hands({Hand(1), Hand(2), Hand(3)})).toStyledString(), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int height = 0;
    std::unique_ptr<HandResult> r = AICallback::ParseHandEvent(c.text, &height);
    EXPECT_EQ(r != nullptr, c.taken);
    if (r) {
      EXPECT_EQ(r->hand_count, c.count);
    }
  }
  // One hand read field by field.
  std::unique_ptr<HandResult> one = Parse(Event(1, Hands({Hand(11)})));
  // Stops here on a null result, as the lines below read through the pointer.
  ASSERT_TRUE(one);
  const glint::hand::OrreryHandInfo& h = one->entries[0];
  EXPECT_EQ(h.id, 3);
  EXPECT_EQ(h.rect.bottom, 220);
  EXPECT_EQ(h.action, 11);
  EXPECT_FLOAT_EQ(h.score, 0.75f);
  // Point 21 is the last of the 22 and was sent with y = 21 + 0.5.
  EXPECT_FLOAT_EQ(h.key_points[21].y, 21.5f);
  EXPECT_EQ(h.key_points[20].is_detect, 1);
  EXPECT_EQ(h.key_points[21].is_detect, 0);
  EXPECT_FLOAT_EQ(h.key_points_extension[1].x, 101.f);
  EXPECT_EQ(h.seq_action, 2);
  // The -1 that was sent does not end up in the record, which holds 0.
  EXPECT_EQ(h.segment, 0u);
  // An empty array with count 1: a zero record of one hand.
  std::unique_ptr<HandResult> empty = Parse(Event(1, Json::Value(Json::arrayValue)));
  HandResult zero{};
  zero.hand_count = 1;
  ASSERT_TRUE(empty);
  // Compares the whole record byte by byte, so a field that the parser left unset or filled from
  // nowhere would show up.
  EXPECT_EQ(std::memcmp(empty.get(), &zero, sizeof(HandResult)), 0);
  // Three hands of 30 points and 5 extension points, count 5: 2 hands, 22 and 2 points.
  std::unique_ptr<HandResult> many =
      Parse(Event(5, Hands({Hand(1, 30, 5), Hand(2, 30, 5), Hand(3, 30, 5)})));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->hand_count, 2);
  EXPECT_EQ(many->entries[1].action, 2);
  EXPECT_FLOAT_EQ(many->entries[1].key_points[21].x, 21.f);
  EXPECT_FLOAT_EQ(many->entries[1].key_points_extension[1].x, 101.f);
}

TEST(AICallbackTest, EventsReachTheAttachedBridgeOnly) {
  SCReporter::SetSuppressed(true);
  ScopedRendererThread thread;
  FakeRendererPage page;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<AIBridge> bridge =
      static_cast<AIBridge*>(MakeAIBridge(page.context(), page.browser(), object).get());
  page.CallFromPage(object->GetValue("addListener"), {Str("onGesture"), page.MakePageFunction(1)});
  AICallback* callback = AICallback::GetInstance();
  // Has to come before DeliverEvent, which finds the callback through the sink registered for
  // "AI".
  AICallback::RegisterWithSinks();
  const std::string event = Event(1, Hands({Hand(11)})).toStyledString();
  callback->OnCallMethod("OnProcessHand", event);  // nobody attached
  callback->SetAIBridge(bridge);
  callback->OnCallMethod("OnUnknown", event);
  // This event parses well but holds no hands, so the bridge sends nothing to the page.
  callback->OnCallMethod("OnProcessHand", Event(0, Hands({Hand(11)})).toStyledString());
  // Through the sinks, as both roads deliver.
  ipc::ExtensionSinks::GetInstance()->DeliverEvent("AI", "OnProcessHand", event);
  const std::vector<cefshim::PageInvocation> heard = page.invocations().InvocationsOf(1);
  // Four deliveries were made and one is heard: the first had no bridge attached, the second an
  // unknown method, and the third no hands.
  ASSERT_EQ(heard.size(), 1u);
  CefRefPtr<CefV8Value> hand = heard[0].arguments[0]->GetValue("p_hands")->GetValue(0);
  EXPECT_EQ(hand->GetValue("action")->GetIntValue(), 11);
  // (220 - 20) / 480, with the height taken from the event's video_height.
  EXPECT_DOUBLE_EQ(hand->GetValue("hand_rate")->GetDoubleValue(), 200.0 / 480);
  // The callback object and the sinks outlive this test, so the bridge is detached before it is
  // released and the "AI" sink is removed; otherwise later events would still be led here.
  callback->clear(bridge);
  bridge->Release();
  ipc::ExtensionSinks::GetInstance()->SetEventSink("AI", nullptr);
}

}  // namespace
