// The string cipher: round trips, block lengths, the missing platform version, blank texts,
// texts that are not whole blocks and a wrong key, with what reaches the monitor; running out
// of memory is no failure of the cipher.
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/foundation/encryption/encoding.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "lookkit/storage/util/look_hub_aes.h"

namespace lookhub::util {
namespace {

using monitor::IMonitorReport;
using monitor::MonitorFields;

class RecordingMonitor : public IMonitorReport {
 public:
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<MonitorFields>& fields) override {
    services.push_back(service);
    statuses.push_back(status);
    last = *fields;
  }
  std::vector<std::string> services;
  std::vector<int32_t> statuses;
  MonitorFields last;
};

class Cipher : public ::testing::Test {
 protected:
  Cipher() : monitor_(std::make_shared<RecordingMonitor>()) {
    aes_.get_iMonitorReport().set(monitor_);
  }
  LookHubAES aes_;
  std::shared_ptr<RecordingMonitor> monitor_;
};

TEST_F(Cipher, RoundTripsAndBlockLengths) {
  aes_.set_platformVersion(std::string("3.2.1"));
  const std::string texts[] = {"", "a", "0123456789abcdef", "résumé ✓ 中文", std::string(100, 'x')};
  for (const std::string& text : texts) {
    const std::optional<std::string> cipher = aes_.encrypt(text);
    ASSERT_TRUE(cipher) << text;
    EXPECT_EQ(aes_.decrypt(cipher), text);
  }
  EXPECT_EQ(aes_.encrypt(std::string())->size(), 24u);                    // one block
  EXPECT_EQ(aes_.encrypt(std::string("0123456789abcdef"))->size(), 44u);  // two blocks
  EXPECT_EQ(aes_.encrypt(std::nullopt), std::nullopt);
  EXPECT_EQ(aes_.decrypt(std::nullopt), std::nullopt);
  EXPECT_TRUE(monitor_->services.empty());

  // The key depends on the platform version alone: another encryptor agrees.
  LookHubAES other;
  other.set_platformVersion(std::string("3.2.1"));
  EXPECT_EQ(other.decrypt(aes_.encrypt(std::string("shared"))), "shared");
  // The key, once built, stays.
  aes_.set_platformVersion(std::string("9"));
  EXPECT_EQ(other.decrypt(aes_.encrypt(std::string("kept"))), "kept");
}

TEST_F(Cipher, NoPlatformVersionGivesAbsentAndReportsTypeOneUntilSet) {
  EXPECT_EQ(aes_.decrypt(std::string("")), "");
  EXPECT_EQ(aes_.decrypt(std::string(" \t ")), "");
  EXPECT_TRUE(monitor_->services.empty());

  EXPECT_EQ(aes_.encrypt(std::string("x")), std::nullopt);
  EXPECT_TRUE(monitor_->services.empty());  // only decryption reports
  EXPECT_EQ(aes_.decrypt(std::string("AAAAAAAAAAAAAAAAAAAAAA==")), std::nullopt);
  ASSERT_EQ(monitor_->services, std::vector<std::string>{"lookhub_decrypt_fail"});
  EXPECT_EQ(monitor_->statuses.back(), 1);
  EXPECT_EQ(monitor_->last, (MonitorFields{{"content", "AAAAAAAAAAAAAAAAAAAAAA=="},
                                           {"error_msg", ""},
                                           {"stack_trace", ""},
                                           {"look_hub_type", "1"},
                                           {"platform_sdk_version", ""}}));

  aes_.set_platformVersion(std::string("1.0"));
  EXPECT_EQ(aes_.decrypt(aes_.encrypt(std::string("now"))), "now");
}

TEST_F(Cipher, BadCipherTextsAndAWrongKeyGiveAbsentAndReport) {
  aes_.set_platformVersion(std::string("3.2.1"));
  LookHubAES wrong;
  wrong.set_platformVersion(std::string("4.0.0"));
  using tessel::foundation::encryption::encoding::Base64;
  const std::string cases[] = {
      Base64::encode(std::vector<uint8_t>(20, 7)),  // 16 + 4: not whole blocks
      Base64::encode(std::vector<uint8_t>(3, 7)),   // nothing after the ignored bytes
      "not base64!",
      // Every text of a wrong key: the padding check refuses what it decrypts to.
      *wrong.encrypt(std::string("secret")),
      *wrong.encrypt(std::string("")),
      *wrong.encrypt(std::string(40, 'q')),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(aes_.decrypt(text), std::nullopt) << text;
    EXPECT_EQ(monitor_->last.at("content"), text);
    EXPECT_EQ(monitor_->last.at("look_hub_type"), "0");
    EXPECT_EQ(monitor_->last.at("platform_sdk_version"), "3.2.1");
  }
  EXPECT_EQ(monitor_->services.size(), std::size(cases));

  // One to three trailing bytes after whole blocks are ignored.
  std::vector<uint8_t> bytes = Base64::decode(*aes_.encrypt(std::string("trailing")));
  bytes.push_back(1);
  bytes.push_back(2);
  EXPECT_EQ(aes_.decrypt(Base64::encode(bytes)), "trailing");

  // Without a monitor a failure is only logged.
  aes_.get_iMonitorReport().set(nullptr);
  EXPECT_EQ(aes_.decrypt(cases[0]), std::nullopt);
  EXPECT_EQ(monitor_->services.size(), std::size(cases));
}

TEST_F(Cipher, RunningOutOfMemoryLeavesTheCallUnreported) {
  // The first thing either call does inside its guard, building the key, is a debug line.
  storetest::ScopedLog log;
  log->RunOutOfMemoryOn("LookHubAES");
  const struct {
    const char* name;
    std::function<std::optional<std::string>(LookHubAES&)> call;
  } cases[] = {
      {"encrypt", [](LookHubAES& aes) { return aes.encrypt(std::string("text")); }},
      {"decrypt",
       [](LookHubAES& aes) { return aes.decrypt(std::string("AAAAAAAAAAAAAAAAAAAAAA==")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LookHubAES fresh;  // its key is not built yet
    fresh.get_iMonitorReport().set(monitor_);
    fresh.set_platformVersion(std::string("3.2.1"));
    EXPECT_THROW(c.call(fresh), std::bad_alloc);
  }
  EXPECT_TRUE(monitor_->services.empty());
}

}  // namespace
}  // namespace lookhub::util
