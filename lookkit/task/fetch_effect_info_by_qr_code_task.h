// FetchEffectInfoByQRCodeTask: the effect behind a scanned code ("/tidyEffect/secId" with
// "sdk_version", "sec_id" read from the code's JSON text and "aid"; none of the common
// parameters; the id percent-encoded). One attempt; the caller receives one effect with its local
// paths. A code whose text is not a JSON object fails with the JSON error code before any request.
// Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchEffectInfoByQRCodeTask : public BaseNetworkTask<model::net::ScanQRCodeResponse> {
 public:
  using Response = model::net::ScanQRCodeResponse;

  // The code's text read as a JSON object: its "SecId" value, other keys skipped.
  class SecId {
   public:
    explicit SecId(std::optional<std::string> secId = std::nullopt) : SecId_(std::move(secId)) {}
    // Throws model::json::JsonDecodingException for a text that is not a JSON object.
    static SecId read(const std::string& text);
    const std::optional<std::string>& get_SecId() const { return SecId_; }
    bool operator==(const SecId& other) const { return SecId_ == other.SecId_; }
    int32_t hashCode() const;
    std::string toString() const;

   private:
    std::optional<std::string> SecId_;
  };

  FetchEffectInfoByQRCodeTask(std::shared_ptr<EffectConfig> config,
                              std::shared_ptr<model::EffectQRCode> qrCode,
                              std::string taskFlag);

 protected:
  std::shared_ptr<bridge::network::NetRequest> buildRequest() override;
  void onSuccess(int64_t startTime,
                 int64_t responseTime,
                 int64_t parseTime,
                 const std::shared_ptr<Response>& envelope) override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<model::EffectQRCode> qrCode_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
