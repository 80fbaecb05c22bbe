// The monitoring reporters: own fields, extra fields, the failure message and the status.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/monitor_reporters.h"

namespace lookhub::monitor {
namespace {

// Holds a copy of the fields, so later changes to the caller's map do not alter what was recorded.
struct Event {
  std::string service;
  int32_t status;
  MonitorFields fields;
};

class RecordingMonitor : public IMonitorReport {
 public:
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<MonitorFields>& fields) override {
    // A null map is recorded as an empty one, so tests can compare fields without a null check.
    events.push_back({service, status, fields ? *fields : MonitorFields()});
  }
  std::vector<Event> events;
};

TEST(MonitorReporters, FieldsExtrasAndFailureMessages) {
  RecordingMonitor monitor;
  auto bare = EffectConfig::Builder().appID("").build();
  // A failed report with the least input: the empty app id, the unset access key and the absent
  // message are all sent as empty text, not left out.
  mobEffectList(monitor, false, *bare, "faces", nullptr, std::nullopt);
  // The reference points into the vector and holds only until the next report is recorded, so it
  // is not used after these checks.
  const Event& failure = monitor.events.back();
  EXPECT_EQ(failure.service, "effect_list_success_rate");
  EXPECT_EQ(failure.status, 1);
  EXPECT_EQ(failure.fields, (MonitorFields{{"app_id", ""},
                                           {"access_key", ""},
                                           {"look_hub_type", "1"},
                                           {"panel", "faces"},
                                           {"error_msg", ""}}));

  auto config = EffectConfig::Builder().appID("7").accessKey("k").build();
  // Two keys clash on purpose with fields the reporters write themselves; duration is new.
  auto extra = std::make_shared<MonitorFields>(
      MonitorFields{{"app_id", "over"}, {"error_msg", "extra"}, {"duration", "12"}});
  // On success the message is dropped. The extras are laid over the own fields, so app_id turns
  // from 7 into over and error_msg keeps the extra's text.
  mobPanelInfo(monitor, true, *config, "p", extra, std::string("ignored"));
  EXPECT_EQ(monitor.events.back().status, 0);
  EXPECT_EQ(monitor.events.back().fields.at("app_id"), "over");
  EXPECT_EQ(monitor.events.back().fields.at("error_msg"), "extra");
  EXPECT_EQ(monitor.events.back().fields.at("duration"), "12");
  // On failure the message wins over the extras: error_msg is boom, not extra.
  mobCategoryEffectList(monitor, false, *config, "p", "c", extra, std::string("boom"));
  EXPECT_EQ(monitor.events.back().service, "category_list_success_rate");
  EXPECT_EQ(monitor.events.back().fields.at("error_msg"), "boom");
  EXPECT_EQ(monitor.events.back().fields.at("category"), "c");

  // No extra map: exactly the own fields, plus the message on failure.
  model::Effect effect;
  effect.set_effect_id("e1");
  effect.set_name("n");
  mobEffectUnzip(monitor, false, *config, effect, std::string("bad zip"));
  EXPECT_EQ(monitor.events.back().service, "effect_resource_unzip_success_rate");
  // The exact count catches a field added or lost; error_msg is one of the six because this report
  // is a failure.
  EXPECT_EQ(monitor.events.back().fields.size(), 6u);
  mobModelFind(monitor, true, *config, "face", std::nullopt);
  // Comparing the whole map shows that a success without extras has no error_msg key at all.
  EXPECT_EQ(
      monitor.events.back().fields,
      (MonitorFields{
          {"app_id", "7"}, {"access_key", "k"}, {"look_hub_type", "1"}, {"model_name", "face"}}));
  mobHotEffectList(monitor, true, *config, nullptr, std::nullopt);
  EXPECT_EQ(monitor.events.back().service, "hot_list_success_rate");
  mobEffectDownload(monitor, true, *config, "e9", nullptr, std::nullopt);
  EXPECT_EQ(monitor.events.back().fields.at("effect_id"), "e9");
  mobModelDownload(monitor, false, *config, "face", "model", nullptr, std::nullopt);
  EXPECT_EQ(monitor.events.back().service, "resource_download_success_rate");
  EXPECT_EQ(monitor.events.back().fields.at("resource_type"), "model");
}

TEST(MonitorReporters, DecryptErrorCarriesItsPlatformType) {
  RecordingMonitor monitor;
  // This reporter takes no configuration and no success flag, and its status is 1. The
  // look_hub_type is 0 here, while the reports checked above that build on a configuration carry
  // 1.
  mobDecryptError(monitor, std::string("abc"), std::nullopt, "", 0, std::nullopt);
  const Event& event = monitor.events.back();
  EXPECT_EQ(event.service, "lookhub_decrypt_fail");
  EXPECT_EQ(event.status, 1);
  EXPECT_EQ(event.fields, (MonitorFields{{"content", "abc"},
                                         {"error_msg", ""},
                                         {"stack_trace", ""},
                                         {"look_hub_type", "0"},
                                         {"platform_sdk_version", ""}}));
}

}  // namespace
}  // namespace lookhub::monitor
