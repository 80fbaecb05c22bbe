// The monitoring batch as ClientContext::PostBatchLog sends it: custom-metrics records
// wrapped in one flexible event (with the configured bid and this machine's id) inside a
// batch, written as JSON. Stateless; any thread.
#pragma once

#include <string>

#include "include/cef_values.h"

namespace client {

// One record of a batch: |metrics| with their |category|, named |event_name|, at
// |timestamp| (seconds since 1970).
CefRefPtr<CefDictionaryValue> MetricsRecord(CefRefPtr<CefDictionaryValue> metrics,
                                            CefRefPtr<CefDictionaryValue> category,
                                            const std::string& event_name,
                                            int timestamp);

// The body of a batch carrying |records|.
std::string BatchLogBody(CefRefPtr<CefListValue> records);

}  // namespace client
