// Effects by scanned code over the loopback effect service: the id read from the code's JSON
// text and percent-encoded, the effect built from the answer and downloaded, and a text that
// is not JSON failing before any request.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/task/fetch_effect_info_by_qr_code_task.h"

namespace lookhub::e2e {
namespace {

using EffectRef = std::shared_ptr<model::Effect>;

constexpr const char* kPath = "/effect/api/tidyEffect/secId";

class QrCodes : public FacadeTest {
 protected:
  // The service answers with one effect whose archive lies at the prefix + its MD5.
  std::string ServeScannedEffect() {
    AddEffects(1, 1);
    const std::string archive = service_.Archive("e1");
    const std::string md5 = testsupport::Md5Hex(archive);
    testsupport::Reply file;
    file.body = archive;
    service_.SetReply("/files/" + md5, file);
    testsupport::Reply reply;
    reply.body = "{\"status_code\":0,\"data\":{\"url_prefix\":[\"" + service_.FileUrl("") +
                 "\"],\"effect\":{\"name\":\"scanned\",\"file_uri\":\"" + md5 + "\"}}}";
    service_.SetReply(kPath, reply);
    return md5;
  }
  std::shared_ptr<Answer<EffectRef>> scan(const std::string& text) {
    auto answer = std::make_shared<Answer<EffectRef>>();
    hub_->get_lookHub()->fetchEffect(std::make_shared<model::EffectQRCode>(text), answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
};

TEST_F(QrCodes, SecIdFromTheCodeThenTheDownloadedEffect) {
  const std::string md5 = ServeScannedEffect();
  struct Case {
    const char* text;
    std::optional<std::string> sent;
  } cases[] = {
      {"{\"SecId\":\"ab12\",\"other\":[1,2]}", std::string("ab12")},
      {"{\"other\":\"ab12\"}", std::nullopt},
      {"{\"SecId\":null}", std::nullopt},
      // A scanned id cannot add parameters to the query.
      {"{\"SecId\":\"a&aid=9 \\\"\"}", std::string("a%26aid%3D9%20%22")},
  };
  for (const Case& c : cases) {
    auto answer = scan(c.text);
    ASSERT_TRUE(answer->succeeded()) << c.text;
    const auto requests = service_.Requests();
    auto request = std::find_if(requests.rbegin(), requests.rend(),
                                [](const auto& r) { return r.path == kPath; });
    ASSERT_NE(request, requests.rend());
    EXPECT_EQ(testsupport::EffectService::QueryValue(*request, "sec_id"), c.sent) << c.text;
    EXPECT_EQ(testsupport::EffectService::QueryValue(*request, "aid"), config_->get_appId());
    EXPECT_EQ(testsupport::EffectService::QueryValue(*request, "access_key"), std::nullopt);
    EffectRef effect = answer->value();
    EXPECT_EQ(effect->get_id(), md5);
    EXPECT_EQ(effect->get_name(), "scanned");
    EXPECT_EQ(effect->get_unzipPath(), config_->get_effectDir() + "/" + md5);
    EXPECT_TRUE(std::filesystem::exists(effect->get_unzipPath() + "/content.json"));
  }
}

TEST_F(QrCodes, TextThatIsNotJsonFailsWithoutRequest) {
  ServeScannedEffect();
  for (const char* text : {"not json", "", "[\"SecId\"]"}) {
    auto answer = scan(text);
    EXPECT_FALSE(answer->succeeded()) << text;
    EXPECT_EQ(answer->failure()->get_errorCode(), 10008) << text;
  }
  EXPECT_EQ(service_.CountRequests(kPath), 0u);
}

// The id record hashes its text as every lookkit record does (31-fold over UTF-16 units), so
// the value is the same in every run and on every platform.
TEST(QrCodeSecId, HashIsTheTextHash) {
  using SecId = task::FetchEffectInfoByQRCodeTask::SecId;
  const struct {
    std::optional<std::string> text;
    int32_t hash;
  } cases[] = {
      {std::nullopt, 0},
      {std::string(), 0},
      {std::string("ab"), 97 * 31 + 98},
      {std::string("\xC3\xA9"), 0xE9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SecId(c.text).hashCode(), c.hash) << c.text.value_or("null");
}

TEST_F(QrCodes, AnswerWithoutEffectFails) {
  testsupport::Reply reply;
  reply.body = "{\"status_code\":0,\"message\":\"none\",\"data\":{\"url_prefix\":[]}}";
  service_.SetReply(kPath, reply);
  auto answer = scan("{\"SecId\":\"x\"}");
  EXPECT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 10002);
  EXPECT_EQ(answer->failure()->get_msg(), std::optional<std::string>("none"));
}

}  // namespace
}  // namespace lookhub::e2e
