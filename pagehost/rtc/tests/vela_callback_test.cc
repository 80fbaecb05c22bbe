// What the extension program sends back, on the renderer fakes: VelaCallback's event rows
// reaching the bridge (member checks, counts, records), frames reaching only a set bridge,
// the reply handlers' values and fallbacks, and the live monitor log's records.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "pagehost/rtc/live_monitor_log.h"
#include "pagehost/rtc/tests/live_class_page_test.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"
#include "tests/support/nested_json.h"

namespace {

// A bridge that records the events the tests look at.
class RecordingBridge : public VelaBridge {
 public:
  using VelaBridge::VelaBridge;
  // Each override turns its arguments into one string, so an expectation can be plain text such as
  // "joined p 5".
  void OnUserJoined(const char* uid, int elapsed) override {
    heard.push_back("joined " + std::string(uid) + " " + std::to_string(elapsed));
  }
  void OnUserMuteAudio(const char* uid, bool muted) override {
    // The bool is promoted to int by std::to_string, so true is written as 1, as in "mute p 1".
    heard.push_back("mute " + std::string(uid) + " " + std::to_string(muted));
  }
  void OnApiCallExecuted(int err, const char* api, const char* result) override {
    heard.push_back("api " + std::to_string(err) + " " + api + " " + result);
  }
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int count,
                               int total) override {
    std::string text = "volume " + std::to_string(count) + " " + std::to_string(total);
    // Exactly count entries are read, so the callback must pass a count no larger than the array
    // behind speakers. One valid speaker out of two gives "volume 1 50 b:40".
    for (unsigned int i = 0; i < count; ++i)
      text += " " + std::string(speakers[i].uid) + ":" + std::to_string(speakers[i].volume);
    heard.push_back(text);
  }
  void OnStreamAdd(const velartc::StreamInfo& stream) override {
    std::string text =
        "stream " + std::string(stream.userId) + " " + std::to_string(stream.profileCount);
    // As with the speakers, profileCount bounds the reads. A stream whose count was cut to zero
    // leaves just "stream u 0", with no profile text after it.
    for (int i = 0; i < stream.profileCount; ++i) {
      const velartc::StreamProfile& p = stream.profiles[i];
      text += " " + std::to_string(p.width) + "," + std::to_string(p.height) + "," +
              std::to_string(p.fps) + "," + std::to_string(p.maxSendKbps) + "," +
              std::to_string(p.scaleMode) + "," + std::to_string(p.orientation);
    }
    heard.push_back(text);
  }
  // The bit rate is recorded as it arrives in the stats, which hold 16 bits of it: the 70000 in
  // the OnLeaveChannel row becomes 70000 - 65536 = 4464. That row has no user count either, and
  // the event still arrives with 0.
  void OnLeaveChannel(const velartc::RtcStats& stats) override {
    heard.push_back("leave " + std::to_string(stats.txKBitRate) + " " +
                    std::to_string(stats.duration) + " " + std::to_string(stats.userCount));
  }
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override {
    heard.push_back("frame " + std::string(uid) + " " + std::to_string(frame->width) + " " +
                    std::to_string(frame->renderTimeMs));
    return true;
  }
  // Shared by all overrides in order of arrival. Tests clear it between steps, so a comparison
  // with a one-element vector also fails on a second delivery.
  std::vector<std::string> heard;
};

class VelaCallbackTest : public LiveClassPageTest {
 protected:
  // A top-level "aid" is not the application's id: that is "updateinfo"."aid".
  VelaCallbackTest()
      : LiveClassPageTest(
            R"({"debug": true, "aid": "1234", "updateinfo": {"aid": "1593"}, "version": "9.8.7"})") {
    // Installed before the bridge is created, so the bridge meets a fixed answer from its
    // construction on. The destructor takes it away again after the bridge is gone, because the
    // setting is static and would outlast this test.
    VelaBridge::SetSeparationSetting([] { return false; });
    // Creating the bridge is all the fixture does to connect it: the tests below call
    // VelaCallback's singleton directly and find their events here.
    bridge_ = new RecordingBridge(page_.context(), page_.browser());
  }
  ~VelaCallbackTest() override {
    // The sink goes first. MonitorLogRecords installs one that refers to a local vector, and a
    // failed ASSERT there returns before its own reset, so a record written during the teardown
    // below would reach a dead vector.
    live_monitor::SetSinkForTesting(nullptr);
    bridge_->Release();
    bridge_ = nullptr;
    VelaBridge::SetSeparationSetting(nullptr);
    // Drains what is still queued while page_ and renderer_, which belong to the base class, are
    // alive.
    renderer_.RunUntilIdle();
  }
  // Takes the same entry point for engine events and effect answers: a method name and its
  // arguments as JSON text.
  void Event(const std::string& name, const std::string& data) {
    VelaCallback::GetInstance()->OnCallMethod(name, data);
  }

  CefRefPtr<RecordingBridge> bridge_;
};

TEST_F(VelaCallbackTest, EventRowsCheckTheirMembers) {
  // Pins the size of the event table, so adding or removing a row there has to be matched here.
  EXPECT_EQ(VelaCallback::GetInstance()->event_count(), 89u);
  // Rows cover a wrong type, a missing member, text that is no object, and a name in the wrong
  // case. The speaker count delivered is the smaller of speakerNumber and the valid entries: a
  // speaker without a volume is skipped, and speakerNumber 1 keeps just the first of two. In the
  // stream row the second profile lacks fps, so its 320, 180 and 200 give way to 640,360,15,600,
  // while orientation is 1 for both though neither names it.
  const struct {
    const char* name;
    const char* data;
    const char* heard;  // null: dropped
  } cases[] = {
      {"OnUserJoined", R"({"uid": "p", "elapsed": 5})", "joined p 5"},
      {"OnUserJoined", R"({"uid": 5, "elapsed": 5})", nullptr},
      {"OnUserJoined", R"({"uid": "p"})", nullptr},
      {"OnUserJoined", "not json", nullptr},
      {"OnUserJoined", R"(["p", 5])", nullptr},
      {"OnUserMuteAudio", R"({"uid": "p", "muted": true})", "mute p 1"},
      {"OnUserMuteAudio", R"({"uid": "p", "muted": 1})", nullptr},
      {"OnApiCallExecuted", R"({"err": 0, "api": "join", "result": "ok"})", "api 0 join ok"},
      {"OnConnectionInterrupted", "{}", nullptr},
      {"onUserJoined", R"({"uid": "p", "elapsed": 5})", nullptr},
      {"OnAudioVolumeIndication", R"({"speakers": [], "speakerNumber": 0, "totalVolume": 9})",
       "volume 0 9"},
      // A count is not an allocation size: only the valid speakers held.
      {"OnAudioVolumeIndication",
       R"({"speakers": [{"uid": "a"}, {"uid": "b", "volume": 40}], "speakerNumber": 2147483647,
           "totalVolume": 50})",
       "volume 1 50 b:40"},
      {"OnAudioVolumeIndication",
       R"({"speakers": [{"uid": "a", "volume": 1}, {"uid": "b", "volume": 2}], "speakerNumber": 1,
           "totalVolume": 3})",
       "volume 1 3 a:1"},
      {"OnStreamAdd",
       R"({"streamId": "s", "userId": "u", "isScreen": false, "hasVideo": true, "hasAudio": true,
           "profileCount": 2, "profiles": [
             {"width": 1280, "height": 720, "fps": 30, "maxSendKbps": 1500, "scaleMode": 1},
             {"width": 320, "height": 180, "maxSendKbps": 200, "scaleMode": 0}]})",
       "stream u 2 1280,720,30,1500,1,1 640,360,15,600,0,1"},
      {"OnStreamAdd",
       R"({"streamId": "s", "userId": "u", "isScreen": false, "hasVideo": true, "hasAudio": true,
           "profileCount": 2147483647, "profiles": []})",
       "stream u 0"},
      {"OnLeaveChannel",
       R"({"duration": 12, "txBytes": 1, "rxBytes": 2, "txKBitRate": 70000, "rxKBitRate": 1,
           "rxAudioKBitRate": 1, "txAudioKBitRate": 1, "rxVideoKBitRate": 1,
           "txVideoKBitRate": 1, "cpuAppUsage": 0.5, "cpuTotalUsage": 1})",
       "leave 4464 12 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.data);
    bridge_->heard.clear();
    Event(c.name, c.data);
    // An exact match for a delivered row, an empty list for a dropped one.
    if (c.heard)
      EXPECT_EQ(bridge_->heard, (std::vector<std::string>{c.heard}));
    else
      EXPECT_TRUE(bridge_->heard.empty());
  }
  // Text nested beyond what the reader takes is dropped like any other unreadable event,
  // for the engine's events and for the effect platform's answers alike.
  const std::string deep = testsupport::NestedArrays(5000);
  // Returning normally from the call is part of the check, since a parser may fail hard on 5000
  // levels instead of reporting an error.
  for (const char* name : {"OnUserJoined", "uniformFetchEffectListCallback"}) {
    SCOPED_TRACE(name);
    bridge_->heard.clear();
    Event(name, deep);
    EXPECT_TRUE(bridge_->heard.empty());
  }
  // The entry log is written before the checks, also for a dropped event.
  EXPECT_NE(Log().find(R"(VelaCallback::OnCallMethod_OnUserJoined  {"uid": 5, "elapsed": 5})"),
            std::string::npos);
  // A name without an event row leaves no trace in the log, unlike the dropped OnUserJoined above,
  // whose name is known and whose members fail.
  EXPECT_EQ(Log().find("OnConnectionInterrupted"), std::string::npos);
}

TEST_F(VelaCallbackTest, EventsAndFramesReachOnlyASetBridge) {
  // One buffer serves as all three planes; the largest plane of a 4 by 2 picture takes 8 bytes, so
  // 16 are enough.
  uint8_t plane[16] = {};
  VelaCallback* callback = VelaCallback::GetInstance();
  // The negative render time must come through unchanged, not clamped or made unsigned.
  callback->OnVideoFrame("u", 0, 4, 2, 4, 2, 2, plane, plane, plane, 0, -5);
  EXPECT_EQ(bridge_->heard, (std::vector<std::string>{"frame u 4 -5"}));
  // bridge_ still holds the object after this, so an empty list below means that the callback
  // stopped calling it, for frames and for JSON events alike.
  callback->Clear(bridge_.get());
  bridge_->heard.clear();
  callback->OnVideoFrame("u", 0, 4, 2, 4, 2, 2, plane, plane, plane, 0, 1);
  Event("OnUserJoined", R"({"uid": "p", "elapsed": 5})");
  EXPECT_TRUE(bridge_->heard.empty());
}

TEST_F(VelaCallbackTest, ReplyHandlersAndTheirFallbacks) {
  using Handler = VelaCallback::ReplyHandler;
  // An answer nested beyond what the reader takes gets the fallback.
  const std::string deep = testsupport::NestedArrays(5000);
  // Points into deep, which therefore has to stay alive and unmodified for as long as the table is
  // used.
  const char* const kDeep = deep.c_str();
  // Fallbacks differ by handler: -2 for the playback volume, -1 for startHandDetect, the number 0
  // for the version, whose real value is a quoted string. Arrays are shown by length, "[3]". One
  // entry that is no object empties the whole device list, whereas a device merely lacking its id
  // is kept.
  const struct {
    Handler handler;
    const char* answer;
    const char* value;  // as the page function receives it
  } cases[] = {
      {&VelaCallback::getAudioPlaybackVolume, "", "-2"},
      {&VelaCallback::getAudioRecordingVolume, "{}", "0"},
      {&VelaCallback::getAudioPlaybackVolume, R"({"ret": 35})", "35"},
      {&VelaCallback::getAudioPlaybackVolume, R"({"ret": "35"})", "-2"},
      {&VelaCallback::getAudioPlaybackVolume, kDeep, "-2"},
      {&VelaCallback::startHandDetect, "", "-1"},
      {&VelaCallback::stopHandDetect, R"({"ret": 0})", "0"},
      {&VelaCallback::getVersion, "", "0"},
      {&VelaCallback::getVersion, R"({"ret": "1.0.2"})", "\"1.0.2\""},
      {&VelaCallback::getVersion, R"({"ret": 3})", "0"},
      {&VelaCallback::getVideoDevices, "", "[0]"},
      {&VelaCallback::getVideoDevices, R"({"data": null})", "[0]"},
      {&VelaCallback::getVideoDevices, R"({"data": {"devicename": "x"}})", "[0]"},
      {&VelaCallback::getAudioRecordingDevices, R"({"data": [{"devicename": "a"}, 3]})", "[0]"},
      {&VelaCallback::getAudioPlaybackDevices,
       R"({"data": [{"devicename": "a", "deviceid": "1"}, {"devicename": "b"},
                    {"devicename": "c", "deviceid": "3"}]})",
       "[3]"},
  };
  // Ids run from 101, one per row, so Heard(id) sees the value of that row alone.
  int64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    c.handler(page_.MakePageFunction(++id), page_.context(), c.answer);
    renderer_.RunUntilIdle();
    EXPECT_EQ(Heard(id), (std::vector<std::string>{c.value}));
  }
  // The three devices in order; the one without an id has "".
  const cefshim::PageInvocation last = page_.invocations().InvocationsOf(id)[0];
  // After the loop id still belongs to the final row, so the row with three playback devices must
  // stay last in the table.
  CefRefPtr<CefV8Value> devices = last.arguments[0];
  EXPECT_EQ(devices->GetValue(1)->GetValue("devicename")->GetStringValue().ToString(), "b");
  EXPECT_EQ(devices->GetValue(1)->GetValue("deviceid")->GetStringValue().ToString(), "");
  EXPECT_EQ(devices->GetValue(2)->GetValue("deviceid")->GetStringValue().ToString(), "3");
}

TEST_F(VelaCallbackTest, MonitorLogRecords) {
  std::vector<live_monitor::Record> sent;
  live_monitor::SetSinkForTesting([&sent](const live_monitor::Record& r) { sent.push_back(r); });
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // The page functions are put on a bare object, so setReportEntry is reached the way a page calls
  // it, not through a C++ shortcut.
  bridge_->RegisterMethods(object);
  page_.CallFromPage(object->GetValue("setReportEntry"), {Str("room"), Str("r1")});
  // The page's entries appear in the record under an "ex_" prefix. This one collides on purpose
  // with the "ex_kept" in the log content below, and the page's value wins over the 2.
  page_.CallFromPage(object->GetValue("setReportEntry"), {Str("kept"), Str("page")});

  // The content ends in a trailing comma and is still accepted.
  Event("OnLogReport",
        R"({"log_type": "live_webrtc_monitor_log", "log_content": "{\"a\": 1, \"ex_kept\": 2,}"})");
  // These four produce no record: an array, text that is not JSON, an unknown type and a null
  // type. "Mirun" does, because its content is taken as plain text and need not parse.
  bridge_->OnLogReport("live_webrtc_monitor_log", "[1, 2]");
  bridge_->OnLogReport("live_webrtc_monitor_log", "not json");
  bridge_->OnLogReport("other", "{}");
  bridge_->OnLogReport(nullptr, "{}");
  bridge_->OnLogReport("Mirun", "abc");
  // Fatal on a mismatch, since sent[0] and sent[1] are indexed below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].destination, live_monitor::Destination::kMonitor);
  Json::Value record;
  ASSERT_TRUE(Json::Reader().parse(sent[0].text, record));
  EXPECT_EQ(record["data"]["a"].asInt(), 1);
  EXPECT_EQ(record["data"]["ex_room"].asString(), "r1");
  EXPECT_EQ(record["data"]["ex_kept"].asString(), "page");
  EXPECT_EQ(record["label"].asString(), "live_webrtc_monitor_log");
  EXPECT_EQ(record["type"].asString(), "log");
  EXPECT_TRUE(record["timestamp"].isDouble());
  EXPECT_TRUE(record["upload_time"].isString());
  // An exact count, so a header member added or dropped shows up here even if no line names it.
  EXPECT_EQ(record["header"].size(), 42u);
  EXPECT_EQ(record["header"]["aid"].asString(), "1593");
  EXPECT_EQ(record["header"]["version_name"].asString(), "9.8.7");
  // Fixed text: the test itself runs on a system with popen and setenv, and the record says
  // Windows all the same.
  EXPECT_EQ(record["header"]["os"].asString(), "Windows");
  EXPECT_EQ(sent[1].destination, live_monitor::Destination::kLocalLog);
  ASSERT_TRUE(Json::Reader().parse(sent[1].text, record));
  EXPECT_EQ(record["data"].asString(), "abc");

  // Without the test sink the "Mirun" record is one local log line.
  live_monitor::SetSinkForTesting(nullptr);
  // Remembers the log's length so that the count below covers just what this call writes.
  const size_t start = Log().size();
  bridge_->OnLogReport("Mirun", "abc");
  const std::string written = Log().substr(start);
  size_t lines = 0;
  for (size_t at = written.find("VelaRTC: "); at != std::string::npos;
       at = written.find("VelaRTC: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
}

// The hours of `date +%z` now, under the current TZ.
int DateOffsetHours() {
  // The child inherits the environment, so it answers for the TZ set by the test. If it cannot be
  // read the function returns 99, which no real offset equals, and the comparison fails.
  FILE* pipe = popen("date +%z", "r");
  char text[16] = {};
  if (!pipe || !fgets(text, sizeof(text), pipe))
    return 99;
  pclose(pipe);
  const int value = std::atoi(text);  // +0100 -> 100
  // Division truncates toward zero: 530 gives 5, but -330 gives -3 with remainder -30, hence the
  // step down to -4 below.
  int hours = value / 100;
  if (value < 0 && value % 100 != 0)
    hours -= 1;  // -0330 is hour 20 of the day, folded to -4
  return hours;
}

TEST_F(VelaCallbackTest, TimeZoneIsTheOffsetInForceNow) {
  const char* old = std::getenv("TZ");
  // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards old
  // just tells whether TZ was set at all.
  const std::string saved = old ? old : "";
  // POSIX zone strings count hours west of Greenwich, so "<+08>-8" is eight hours ahead. London is
  // 0 or 1 depending on the season, so its row asks date.
  const struct {
    const char* tz;
    int hours;  // 99: as `date +%z` says now
  } cases[] = {{"UTC0", 0}, {"<+08>-8", 8}, {"<-05>5", -5}, {"Europe/London", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    const int expected = c.hours == 99 ? DateOffsetHours() : c.hours;
    EXPECT_EQ(live_monitor::TimeZoneHours(), expected);
    live_monitor::Record record = live_monitor::BuildRecord("live_webrtc_monitor_log", "{}", {});
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(record.text, root));
    // The header carries the hours as a string, "-5" for the third row.
    EXPECT_EQ(root["header"]["timezone"].asString(), std::to_string(expected));
  }
  // An empty TZ is not the same as none, so a variable that was unset is removed again, not set to
  // "".
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
