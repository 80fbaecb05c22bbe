/*
 * Builds the JSON of a monitoring batch from the inside out. MetricsRecord makes the entries of
 * the list handed to BatchLogBody, which hangs that list in one event, the event in a one-element
 * list and that list in the outer batch; only the outermost value is serialised.
 */
#include "ceflib/common/browser/net/batch_log.h"

#include "ceflib/common/config.h"
#include "ceflib/common/util/identity.h"
#include "include/cef_parser.h"

namespace client {

CefRefPtr<CefDictionaryValue> MetricsRecord(CefRefPtr<CefDictionaryValue> metrics,
                                            CefRefPtr<CefDictionaryValue> category,
                                            const std::string& event_name,
                                            int timestamp) {
  CefRefPtr<CefDictionaryValue> record = CefDictionaryValue::Create();
  record->SetDictionary("metrics", metrics);
  record->SetDictionary("category", category);
  record->SetString("metrics_type", "custom");
  record->SetString("event_name", event_name);
  record->SetInt("timestamp", timestamp);
  return record;
}

std::string BatchLogBody(CefRefPtr<CefListValue> records) {
  CefRefPtr<CefDictionaryValue> event = CefDictionaryValue::Create();
  event->SetString("bid", util::GetVesperBid());
  event->SetString("ev_type", "flexible");
  event->SetString("vesper_web_id", util::GetMachineId());
  event->SetList("flexible_data_list", records);
  CefRefPtr<CefListValue> events = CefListValue::Create();
  // The event is filled before it is attached, because CEF hands an unowned value over to its new
  // parent and invalidates the old reference.
  events->SetDictionary(0, event);
  CefRefPtr<CefDictionaryValue> batch = CefDictionaryValue::Create();
  batch->SetString("ev_type", "batch");
  batch->SetList("list", events);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(batch);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

}  // namespace client
