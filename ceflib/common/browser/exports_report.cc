// The report exports: events, key-value events, app events, the page view and the close
// status of the reporters.
#include <map>
#include <string>

#include "base/girder/http_client.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/page_view.h"

namespace {

std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

void PageCore_SC(const char* name, const char* data) {
  util::SC(Text(name), data, true);
}

void PageCore_SCEvent(const char* name, const char* data) {
  util::SCEvent(Text(name), Text(data));
}

void PageCore_SC_KeyValues(const char** keys, const char** values, int count) {
  std::string event = "page_trigger";
  std::map<std::string, std::string> pairs;
  for (int i = 0; keys && values && i < count; ++i) {
    if (!keys[i])
      continue;
    const std::string key = keys[i];
    if (key == "event")
      event = Text(values[i]);
    else
      pairs.emplace(key, Text(values[i]));  // the first value of a key wins
  }
  util::SCKeyValues(event, pairs);
}

void PageCore_Tuvo(const char* name, const char* data) {
  util::TuvoEvent(Text(name), Text(data));
}

void PageCore_SendPV() {
  util::SetProcessTypeName("browser");
  if (ConfigCloud::GetInstance()->GetSyncSendPvEnable()) {
    util::SendPageView();
    return;
  }
  // libcurl is made ready for use from several threads; OpenSSL 3 locks for itself, so no
  // locking callbacks are installed.
  girder::InitCurlGlobal();
  util::SendPageViewAsync();
}

void PageCore_SetCloseStatus(bool closing) {
  util::SetCloseStatus(closing);
}
