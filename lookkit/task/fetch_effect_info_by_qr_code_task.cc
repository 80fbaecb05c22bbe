/*
 * Turns the text of a scanned code into a request for one effect and delivers that effect.
 * SecId::read pulls the id out of the JSON text, buildRequest encodes it into the query, and
 * onSuccess converts the answer's effect, fills its paths and hands it to the listener. Text that
 * cannot be read stops the task inside buildRequest, by an exception.
 */
#include "lookkit/task/fetch_effect_info_by_qr_code_task.h"

#include <cctype>
#include <string_view>

#include "lookkit/exec/delivery.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/json/lenient_reader.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {
namespace {

// The scanned text steers the query: every byte but the unreserved ones is percent-encoded,
// so an id cannot add or replace parameters.
std::string encodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type matters: isalnum is undefined for negative values other than EOF, and c >> 4
  // must stay within 0 to 15 to index kHex.
  for (const unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // High half first: '&' is 0x26 and becomes %26. Multi-byte characters are encoded one byte
      // at a time.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace

FetchEffectInfoByQRCodeTask::SecId FetchEffectInfoByQRCodeTask::SecId::read(
    const std::string& text) {
  model::json::LenientReader reader(text);
  std::optional<std::string> value;
  reader.beginObject();
  std::string_view key;
  while (reader.nextKey(key)) {
    // A null under the wanted key leaves value as it was and needs no skipValue. If the key occurs
    // more than once, the last non-null value wins.
    if (key == EffectConfig::KEY_SEC_ID && !reader.tryNull())
      value = reader.readString();
    else if (key != EffectConfig::KEY_SEC_ID)
      reader.skipValue();
  }
  reader.finish();
  return SecId(std::move(value));
}

int32_t FetchEffectInfoByQRCodeTask::SecId::hashCode() const {
  return core::stringHash(SecId_);
}

std::string FetchEffectInfoByQRCodeTask::SecId::toString() const {
  return "SecId(SecId=" + SecId_.value_or("null") + ")";
}

// The base is initialised first and dereferences config, so config must not be null; only
// afterwards is the pointer moved into config_.
FetchEffectInfoByQRCodeTask::FetchEffectInfoByQRCodeTask(
    std::shared_ptr<EffectConfig> config,
    std::shared_ptr<model::EffectQRCode> qrCode,
    std::string taskFlag)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      qrCode_(std::move(qrCode)),
      taskFlag_(std::move(taskFlag)) {}

std::shared_ptr<bridge::network::NetRequest> FetchEffectInfoByQRCodeTask::buildRequest() {
  util::RequestParams params;
  if (config_->get_sdkVersion())
    params.put(EffectConfig::KEY_SDK_VERSION, *config_->get_sdkVersion());
  if (config_->get_jsonConverter()) {
    std::optional<std::string> secId;
    try {
      secId = SecId::read(qrCode_ ? qrCode_->get_qrCodeText() : std::string()).get_SecId();
    } catch (const model::json::JsonDecodingException& error) {
      // Reported to the caller as a JSON failure (10008) instead of a request without id.
      throw exception::JsonException("qr code is not a JSON object: " + std::string(error.what()));
    }
    // An object without the key, or with null under it, is not an error: the request goes out
    // without sec_id.
    if (secId)
      params.put("sec_id", encodeQueryValue(*secId));
  }
  if (!config_->get_appId().empty())
    params.put(EffectConfig::KEY_APP_ID, config_->get_appId());
  return recipe::getRequest(*config_, params, NetConstants::PATH_QRCODE_EFFECT);
}

void FetchEffectInfoByQRCodeTask::onSuccess(int64_t /*startTime*/,
                                            int64_t /*responseTime*/,
                                            int64_t /*parseTime*/,
                                            const std::shared_ptr<Response>& envelope) {
  const auto data = envelope->getResponseData();
  std::shared_ptr<model::Effect> effect = data->get_effect()->toEffect(data->get_url_prefix());
  // setEffectPath works on a list, so the single effect is wrapped in one. The list holds the same
  // pointer, so the paths show up on the effect delivered below.
  auto list = std::make_shared<model::RecordList<model::Effect>>();
  list->push_back(effect);
  util::EffectUtils::setEffectPath(config_->get_effectDir(), list);
  deliverSuccess(config_->callbackManager(), taskFlag_, effect);
}

}  // namespace lookhub::task
