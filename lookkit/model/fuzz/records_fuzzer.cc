// Feeds arbitrary text to the lenient record readers (records, channel records and response
// envelopes). A read either fails with the decoding
// error or yields a record whose written text reads back to the same written text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/records.h"

namespace {

using lookhub::model::json::decodeFromString;
using lookhub::model::json::encodeToString;

// Compares written text with written text, not with the input, because the input may hold spaces,
// unquoted keys or another key order that the compact writer never reproduces.
template <typename Record>
void roundTrip(std::string_view text) {
  std::string written;
  // Refused input is a normal outcome, and the catch covers MissingFieldException too as a
  // subclass. Any other exception leaves the function and ends the run as a crash.
  try {
    written = encodeToString(*decodeFromString<Record>(text));
  } catch (const lookhub::model::json::JsonDecodingException&) {
    return;
  }
  // This second read stands outside the try on purpose: if the reader refuses what the writer
  // produced, the exception goes uncaught and is reported.
  if (encodeToString(*decodeFromString<Record>(written)) != written)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input has no terminating zero, so its length has to travel with it in the view.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every record type gets the same bytes, so one input exercises all the readers.
  roundTrip<lookhub::model::Effect>(text);
  roundTrip<lookhub::model::CategoryPageModel>(text);
  roundTrip<lookhub::model::ProviderEffectModel>(text);
  roundTrip<lookhub::model::TagInfo>(text);
  roundTrip<lookhub::model::EffectChannelModel>(text);
  roundTrip<lookhub::model::EffectChannelResponse>(text);
  roundTrip<lookhub::model::PanelInfoModel>(text);
  roundTrip<lookhub::model::algorithm::SingleAlgorithmModelResponse>(text);
  namespace net = lookhub::model::net;
  roundTrip<net::CategoryEffectListResponse>(text);
  roundTrip<net::DownloadableModelResponse>(text);
  roundTrip<net::EffectCheckUpdateResponse>(text);
  roundTrip<net::EffectListResponse>(text);
  roundTrip<net::EffectNetListResponse>(text);
  roundTrip<net::FetchFavoriteListResponse>(text);
  roundTrip<net::FetchHotEffectResponse>(text);
  roundTrip<net::ModfifyFavoriteResponse>(text);
  roundTrip<net::PanelInfoResponse>(text);
  roundTrip<net::ProviderEffectListResponse>(text);
  roundTrip<net::ResourceListResponse>(text);
  roundTrip<net::ScanQRCodeResponse>(text);
  roundTrip<net::SearchEffectResponse>(text);
  return 0;
}
