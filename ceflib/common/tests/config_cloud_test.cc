/*
 * Checks how settings text becomes CloudSettings values, how the request address is put together,
 * and how a reply gets from a loopback server into the cache file. The parse tests hand text
 * straight to ParseSettings, while the cache tests write the file first and build a ConfigCloud
 * afterwards. The server tests go through a full run: set the reply, send the request, wait for
 * its completion, and only then look at the object. A second ConfigCloud plays the part of the
 * next program start, because a fresh reply is stored but does not change the values in use.
 */
#include "ceflib/common/config_cloud.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/files.h"
#include "tests/support/loopback_http_server.h"

namespace {

using cloudtest::CloudEnv;

// Takes the members of the settings object without their outer braces, so Wrap("") gives a valid
// success reply whose settings object is empty.
std::string Wrap(const std::string& settings) {
  return "{\"message\":\"success\",\"data\":{\"settings\":{" + settings + "}}}";
}

// Expected values of a record that no section has changed. Several are not zero or false, which
// lets the tests tell an absent section from a present one whose missing members read 0. The
// loaded flag is left out because callers use this both for text that parsed and for text that did
// not.
void ExpectDefaults(const CloudSettings& s) {
  EXPECT_FALSE(s.use_report_enable);
  EXPECT_EQ(s.use_report_sampling_interval, 10);
  EXPECT_EQ(s.use_report_report_interval, 60);
  EXPECT_EQ(s.cloud_control_request_interval, 120);
  EXPECT_DOUBLE_EQ(s.mainpage_load_progress, 0.999);
  EXPECT_TRUE(s.local_log_enable);
  EXPECT_TRUE(s.gpu_watch_dog_enable);
  EXPECT_TRUE(s.update_online_log_enable);
  EXPECT_EQ(s.net_sample_rate, 100);
  EXPECT_FALSE(s.separation_process_enable);
  EXPECT_FALSE(s.cloud_control_enable);
  EXPECT_FALSE(s.enable_cef);
  EXPECT_FALSE(s.network_gray_enable);
  EXPECT_EQ(s.render_type, 0);
}

// env_ is built before the test body runs, so the temporary HOME is in place by the time
// CachePath() is asked for.
class ConfigCloudTest : public ::testing::Test {
 protected:
  void WriteCache(const std::string& text) { util::WriteFile(ConfigCloud::CachePath(), text); }
  CloudEnv env_;
};

TEST_F(ConfigCloudTest, MissingOrBrokenCacheKeepsDefaults) {
  {
    ConfigCloud cloud;
    ExpectDefaults(cloud.common());
    EXPECT_FALSE(cloud.common().loaded);
  }
  // Covers an empty file, a bad member name, text cut off after a colon and an unclosed array. The
  // ConfigCloud is built inside the loop, after the write, so that it meets the text of this
  // round.
  for (const char* text : {"", "{not json", "{\"data\":", "[1,2"}) {
    WriteCache(text);
    ConfigCloud cloud;
    SCOPED_TRACE(text);
    ExpectDefaults(cloud.common());
    EXPECT_FALSE(cloud.common().loaded);
  }
}

TEST_F(ConfigCloudTest, CachedTextBecomesTheValuesInUse) {
  // The comma after report_interval is deliberate: trailing commas must be accepted. The blacklist
  // is a JSON string that itself holds JSON, so one level of escapes disappears on reading and
  // ["A"] remains.
  std::string text = Wrap(
      "\"use_report\":{\"enable\":1,\"sampling_interval\":7,\"report_interval\":30,},"
      "\"separation_process\":{\"enable\":1},\"gpu_blacklist\":{\"blacklist\":\"[\\\"A\\\"]\"}");
  WriteCache(text);
  ConfigCloud cloud;
  EXPECT_TRUE(cloud.common().loaded);
  EXPECT_TRUE(cloud.GetUseReportEnable());
  EXPECT_EQ(cloud.GetUseReportSamplingInterval(), 7);
  EXPECT_EQ(cloud.GetUseReportReportInterval(), 30);
  EXPECT_TRUE(cloud.GetSeparationProcessEnable());
  EXPECT_EQ(cloud.GetGpuBlacklist(), "[\"A\"]");
  // The text is kept as it was read, trailing comma included; writing the parsed values out again
  // would not give the same string.
  EXPECT_EQ(cloud.GetSettingsText(), text);
}

struct ParseCase {
  const char* name;
  std::string text;
  std::function<void(const CloudSettings&)> check;
};

// CloudEnv loads a config of "{}", so debug is off here. That matters for the gray network case,
// which a debug config would suppress.
TEST(ConfigCloudParse, RulesForEachMember) {
  CloudEnv env;
  const ParseCase cases[] = {
      {"no data object", "{\"message\":\"x\"}", [](const CloudSettings& s) { ExpectDefaults(s); }},
      {"no settings object", "{\"data\":{}}", [](const CloudSettings& s) { ExpectDefaults(s); }},
      {"settings not an object", "{\"data\":{\"settings\":[1]}}",
       [](const CloudSettings& s) { ExpectDefaults(s); }},
      {"top level array", "[1]", [](const CloudSettings& s) { ExpectDefaults(s); }},
      {"every section absent", Wrap(""), [](const CloudSettings& s) { ExpectDefaults(s); }},
      {"boolean true reads 0", Wrap("\"separation_process\":{\"enable\":true}"),
       [](const CloudSettings& s) { EXPECT_FALSE(s.separation_process_enable); }},
      {"integer 1 sets the flag", Wrap("\"separation_process\":{\"enable\":1}"),
       [](const CloudSettings& s) { EXPECT_TRUE(s.separation_process_enable); }},
      {"decimal reads 0", Wrap("\"use_report\":{\"enable\":1.0,\"sampling_interval\":12.5}"),
       [](const CloudSettings& s) {
         // 1.0 is not taken as the integer 1, and 12.5 is not cut to 12. The result 0 also
         // replaces the default interval of 10.
         EXPECT_FALSE(s.use_report_enable);
         EXPECT_EQ(s.use_report_sampling_interval, 0);
       }},
      {"huge number reads 0",
       Wrap("\"cloud_control\":{\"enable\":99999999999,\"request_interval\":4294967296}"),
       [](const CloudSettings& s) {
         // 99999999999 does not fit in 32 bits. Cutting it to its low 32 bits would give
         // 1215752191 and switch the flag on, so the false result shows that such numbers are
         // dropped, not wrapped.
         EXPECT_FALSE(s.cloud_control_enable);
         EXPECT_EQ(s.cloud_control_request_interval, 0);
       }},
      {"text reads 0", Wrap("\"render_type\":{\"type\":\"2\"}"),
       [](const CloudSettings& s) { EXPECT_EQ(s.render_type, 0); }},
      {"negative: not-zero on, at-least-one off",
       Wrap("\"net_sample_rate\":{\"enable_cef\":-1},\"cloud_control\":{\"enable\":-1}"),
       [](const CloudSettings& s) {
         // -1 separates two flag rules: enable_cef is on for a value other than zero, while
         // cloud_control needs at least 1.
         EXPECT_TRUE(s.enable_cef);
         EXPECT_FALSE(s.cloud_control_enable);
         EXPECT_EQ(s.net_sample_rate, 0);  // present object, missing member
       }},
      {"present object, missing member reads 0", Wrap("\"use_report\":{\"enable\":1}"),
       [](const CloudSettings& s) {
         // Defaults survive only while the whole section is absent. Once use_report is present,
         // its missing intervals become 0 instead of staying 10 and 60.
         EXPECT_TRUE(s.use_report_enable);
         EXPECT_EQ(s.use_report_sampling_interval, 0);
         EXPECT_EQ(s.use_report_report_interval, 0);
       }},
      {"local log present without enable", Wrap("\"local_log_config\":{}"),
       [](const CloudSettings& s) { EXPECT_FALSE(s.local_log_enable); }},
      {"progress 1 kept", Wrap("\"mainpage_load_progress\":{\"progress\":1}"),
       [](const CloudSettings& s) { EXPECT_DOUBLE_EQ(s.mainpage_load_progress, 0.999); }},
      {"progress 0 kept", Wrap("\"mainpage_load_progress\":{\"progress\":0}"),
       [](const CloudSettings& s) { EXPECT_DOUBLE_EQ(s.mainpage_load_progress, 0.999); }},
      {"progress 0.5 taken", Wrap("\"mainpage_load_progress\":{\"progress\":0.5}"),
       [](const CloudSettings& s) { EXPECT_DOUBLE_EQ(s.mainpage_load_progress, 0.5); }},
      {"progress true kept", Wrap("\"mainpage_load_progress\":{\"progress\":true}"),
       [](const CloudSettings& s) { EXPECT_DOUBLE_EQ(s.mainpage_load_progress, 0.999); }},
      {"gesture enable only when present", Wrap("\"gesture_config_info\":{}"),
       [](const CloudSettings& s) {
         // Within one empty section the two members differ: the missing enable leaves the gesture
         // on, while the missing detect time reads 0.
         EXPECT_TRUE(s.enable_gesture);
         EXPECT_EQ(s.gesture_detect_time, 0);
       }},
      {"gray config taken", Wrap("\"network_gray_config\":{\"enable\":1,\"domain\":\"https://g\"}"),
       [](const CloudSettings& s) {
         EXPECT_TRUE(s.network_gray_enable);
         EXPECT_EQ(s.network_gray_domain, "https://g");
       }},
      {"trailing commas", "{\"data\":{\"settings\":{\"render_type\":{\"type\":3,},},},}",
       [](const CloudSettings& s) { EXPECT_EQ(s.render_type, 3); }},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, since sections that are absent leave their members untouched
    // and values would otherwise carry over.
    CloudSettings record;
    // Success means only that the text is valid JSON. Even "[1]" or a reply without data returns
    // true and sets loaded, with the defaults left in place.
    ASSERT_TRUE(ConfigCloud::ParseSettings(c.text, &record));
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(record.settings_text, c.text);
    c.check(record);
  }
  CloudSettings broken;
  EXPECT_FALSE(ConfigCloud::ParseSettings("{\"data\":", &broken));
  EXPECT_FALSE(broken.loaded);
}

// The debug setting is consulted during parsing, so the config has to be loaded before
// ParseSettings runs. Flag and domain both stay unset, although the same kind of section is
// accepted without debug.
TEST(ConfigCloudParse, DebugConfigIgnoresGrayNetwork) {
  CloudEnv env;
  env.WriteConfig("{\"debug\":true}");
  CloudSettings record;
  ConfigCloud::ParseSettings(Wrap("\"network_gray_config\":{\"enable\":1,\"domain\":\"x\"}"),
                             &record);
  EXPECT_FALSE(record.network_gray_enable);
  EXPECT_EQ(record.network_gray_domain, "");
}

// The caller's text goes in directly after the aid and therefore has to bring its own leading "&".
// The version loses its dots, so 2.3.10 becomes 2310.
TEST(ConfigCloudUrl, ExactSettingsQuery) {
  CloudEnv env;
  // The "{}" config names no host, and the result is then an empty string, not an address without
  // a host.
  EXPECT_EQ(ConfigCloud::BuildSettingsUrl("&iid=5&device_id=6"), "");
  env.WriteConfig(
      "{\"cloud_setting_host\":\"https://settings.example\",\"version\":\"2.3.10\","
      "\"updateinfo\":{\"aid\":\"4321\"}}");
  EXPECT_EQ(ConfigCloud::BuildSettingsUrl("&iid=5&device_id=6"),
            "https://settings.example/service/settings/v3/?aid=4321&iid=5&device_id=6"
            "&channel=local_test&device_platform=pc&version_code=2310&region=&language");
}

class ConfigCloudServerTest : public ConfigCloudTest {
 protected:
  // The server has to start first because its base address is written into the config that the
  // request address is built from.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    env_.WriteConfig("{\"cloud_setting_host\":\"" + server_.BaseUrl() +
                     "\",\"version\":\"1.2.3\",\"updateinfo\":{\"aid\":\"77\"}}");
  }
  // Serves |body| to the next request and waits until the cloud object has handled it.
  void Answer(ConfigCloud& cloud, const std::string& body, int status = 200) {
    server_.SetReply("/service/settings/v3/", cloudtest::MakeReply(status, body));
    // The count is read before the request goes out; read afterwards, it could already include
    // this completion and the wait would time out. The counter rises only after the wrapped
    // callback returns, so the cloud object is done with the reply when the wait ends.
    int before = requester_->completed();
    cloud.RequestSettings("&iid=1&device_id=2", ConfigCloud::kCommonKey, nullptr);
    ASSERT_TRUE(requester_->WaitCompleted(before + 1));
  }

  testsupport::LoopbackHttpServer server_;
  // Members are destroyed in reverse order: scoped_ first uninstalls the requester, then this
  // reference is dropped, and the server goes last.
  std::shared_ptr<cloudtest::CountingRequester> requester_ =
      std::make_shared<cloudtest::CountingRequester>();
  cloudtest::ScopedRequester scoped_{requester_};
};

TEST_F(ConfigCloudServerTest, GoodReplyIsSavedByteForByteAndAppliesNextStart) {
  // The line break and blank after the closing brace would vanish if the reply were trimmed or
  // rebuilt before saving.
  const std::string good = Wrap("\"use_report\":{\"enable\":1,\"sampling_interval\":3}") + "\r\n ";
  ConfigCloud cloud;
  Answer(cloud, good);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].query,
            "aid=77&iid=1&device_id=2&channel=local_test&device_platform=pc&version_code=123"
            "&region=&language");
  // Not applied in this run.
  EXPECT_FALSE(cloud.GetUseReportEnable());
  EXPECT_EQ(cloud.GetUseReportSamplingInterval(), 10);
  EXPECT_EQ(cloud.GetReplyText(), good);

  // Failed replies later in the run keep the good one.
  Answer(cloud, "{\"message\":\"error\",\"data\":{}}");
  // Valid JSON, but not an object, so it is turned down at a different point from the text below,
  // which does not parse at all.
  Answer(cloud, "[1,2,3]");
  Answer(cloud, "not json");
  Answer(cloud, "", 500);  // completes without a network error but is not JSON
  EXPECT_EQ(cloud.GetReplyText(), good);

  cloud.SaveCache();
  EXPECT_EQ(testsupport::ReadFile(ConfigCloud::CachePath()), good);
  // Has to be built after SaveCache, since it takes its values from the file just written.
  ConfigCloud next_start;
  EXPECT_TRUE(next_start.GetUseReportEnable());
  EXPECT_EQ(next_start.GetUseReportSamplingInterval(), 3);
}

TEST_F(ConfigCloudServerTest, FailedRepliesLeaveThePreviousFile) {
  const std::string old_text = Wrap("\"render_type\":{\"type\":1}");
  WriteCache(old_text);
  ConfigCloud cloud;
  Answer(cloud, "{\"message\":\"error\"}");
  Answer(cloud, "\"just a string\"");
  // No reply was accepted in this run, so saving must not replace the file; otherwise the next
  // start would lose its settings.
  cloud.SaveCache();
  EXPECT_EQ(testsupport::ReadFile(ConfigCloud::CachePath()), old_text);
  EXPECT_EQ(cloud.GetRenderType(), 1);
}

TEST_F(ConfigCloudServerTest, NetworkFailureClearsLoadedFlag) {
  WriteCache(Wrap(""));
  ConfigCloud cloud;
  ASSERT_TRUE(cloud.common().loaded);
  // Stopped after its address went into the config, so the request is still sent but finds nobody
  // listening. This is a real network error, unlike the 500 reply above, which completes normally.
  server_.Stop();
  int before = requester_->completed();
  cloud.RequestSettings("", ConfigCloud::kCommonKey, nullptr);
  ASSERT_TRUE(requester_->WaitCompleted(before + 1));
  EXPECT_FALSE(cloud.common().loaded);
  EXPECT_EQ(cloud.GetReplyText(), "");
}

// Here data is a string containing JSON. Success needs code 0 and a data text that parses, and the
// callback runs once whether the reply is accepted or not.
TEST_F(ConfigCloudServerTest, OrrerySectionCallsBackWithItsText) {
  ConfigCloud cloud;
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {"{\"code\":0,\"message\":\"ok\",\"data\":\"{\\\"model\\\":1}\"}", true},
      {"{\"code\":3,\"message\":\"no\",\"data\":\"{}\"}", false},
      {"{\"code\":0,\"data\":\"{broken\"}", false},
      {"[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server_.SetReply("/service/settings/v3/", cloudtest::MakeReply(200, c.body));
    int calls = 0;
    // Starts as the opposite of the expected answer, so a callback that never runs cannot pass by
    // chance.
    bool result = !c.ok;
    int before = requester_->completed();
    // The callback writes to locals of this round by reference, so the wait below must finish
    // before they go out of scope.
    cloud.RequestSettings("", ConfigCloud::kOrreryKey, [&](bool ok) {
      calls++;
      result = ok;
    });
    ASSERT_TRUE(requester_->WaitCompleted(before + 1));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, c.ok);
  }
  // Only the first case was accepted; the three rejected replies after it left its text in place.
  EXPECT_EQ(cloud.GetOrreryText(), "{\"model\":1}");
  // An unknown key makes no request.
  size_t before = server_.RequestCount();
  cloud.RequestSettings("", "key_other", [](bool) { FAIL(); });
  EXPECT_EQ(server_.RequestCount(), before);
}

}  // namespace
