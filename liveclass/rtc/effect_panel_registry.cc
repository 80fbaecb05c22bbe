/*
 * Owns one platform client and the named panels that use it, and tracks the registries in two
 * process-wide lists. InitLookHub has to succeed before AddPanel stores anything, since each panel
 * borrows a raw pointer to the client. Retire moves a registry to the retired list, cuts its
 * delegates and then sweeps that list, deleting the registries whose panels are all idle. An
 * ending download does not start a sweep, so a busy registry waits for a later Retire.
 */
#include "liveclass/rtc/effect_panel_registry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <json/json.h>

#include "ceflib/common/util/json_read.h"
#include "liveclass/rtc/effect_client_home.h"
#include "liveclass/rtc/lookhub_log.h"

namespace {

// The list has no lock of its own; callers hold EffectClientLock while they use the reference.
std::vector<EffectPanelRegistry*>& LiveList() {
  static std::vector<EffectPanelRegistry*> list;
  return list;
}

std::vector<EffectPanelRegistry*>& RetiredList() {
  static std::vector<EffectPanelRegistry*> list;
  return list;
}

// The configuration keys read as texts, with the settings field each fills.
struct TextKey {
  const char* key;
  const char* LookHubSettings::*field;
};
// One table drives both the type check and the filling of the settings, so a new text key needs
// only a row here.
constexpr TextKey kTextKeys[] = {
    {"accessKey", &LookHubSettings::accessKey}, {"host", &LookHubSettings::hosts},
    {"channel", &LookHubSettings::channel},     {"sdkVersion", &LookHubSettings::sdkVersion},
    {"effectDir", &LookHubSettings::effectDir}, {"appVersion", &LookHubSettings::appVersion},
    {"platform", &LookHubSettings::platform},   {"deviceType", &LookHubSettings::deviceType},
    {"deviceId", &LookHubSettings::deviceId},   {"appID", &LookHubSettings::appID},
};

// The configuration object, or false when the text does not parse (nesting beyond the
// bound of exchanged documents included), is no object or holds a key of another type (a
// text key that is not a string, "retryCount" that is not an int).
bool ReadConfiguration(const char* text, Json::Value* root) {
  if (!util::ParseJsonObject(text, root))
    return false;
  // A missing key passes, but a key present with the value null is refused, since null is not a
  // string.
  for (const TextKey& key : kTextKeys) {
    if (root->isMember(key.key) && !(*root)[key.key].isString())
      return false;
  }
  if (root->isMember("retryCount") && !(*root)["retryCount"].isInt())
    return false;
  // The platform cannot start without its service host and its effect folder (and would end
  // the process): such a configuration is refused here.
  const std::string host = root->get("host", "").asString();
  const std::string folder = root->get("effectDir", "").asString();
  std::error_code error;
  // The call reports through |error| instead of throwing, and it also returns false for a folder
  // that already exists, so the is_directory test below decides.
  std::filesystem::create_directories(folder, error);
  return !host.empty() && !folder.empty() && std::filesystem::is_directory(folder, error);
}

}  // namespace

// The caller borrows the pointer: the destructor is private, and the registry is deleted by the
// sweep in Retire.
EffectPanelRegistry* EffectPanelRegistry::Create() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  auto* registry = new EffectPanelRegistry();
  LiveList().push_back(registry);
  return registry;
}

size_t EffectPanelRegistry::LiveCount() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  return LiveList().size();
}

size_t EffectPanelRegistry::RetiredCount() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  return RetiredList().size();
}

// The sweep may delete |registry| before this returns, so the caller must not use the pointer
// afterwards. One that is still on the retired list may be passed again; it is not added twice.
void EffectPanelRegistry::Retire(EffectPanelRegistry* registry) {
  if (!registry)
    return;
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  auto& live = LiveList();
  auto& retired = RetiredList();
  auto it = std::find(live.begin(), live.end(), registry);
  if (it != live.end()) {
    live.erase(it);
    if (std::find(retired.begin(), retired.end(), registry) == retired.end())
      retired.push_back(registry);
  }
  // Must come before the sweep, because IsIdle returns early for a panel with a list fetch under
  // way and leaves its delegate set.
  registry->ClearDelegates();
  for (auto each = retired.begin(); each != retired.end();) {
    if ((*each)->ReleaseIdlePanels()) {
      delete *each;
      each = retired.erase(each);
    } else {
      ++each;
    }
  }
}

void EffectPanelRegistry::InitLookHub(const char* configuration,
                                      void* first,
                                      void* second,
                                      const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  Json::Value root;
  if (client_ || !configuration || !first || !second || !ReadConfiguration(configuration, &root))
    return;
  LookHubSettings settings;
  std::vector<std::string> texts;
  // Room for the whole table up front, so push_back does not reallocate. The settings point into
  // these strings, and moving a short string can move its characters too.
  texts.reserve(std::size(kTextKeys));
  for (const TextKey& key : kTextKeys) {
    if (!root.isMember(key.key))
      continue;
    texts.push_back(root[key.key].asString());
    settings.*key.field = texts.back().c_str();
  }
  // Zero, the value for a missing key, and negative numbers have the same effect: the client hands
  // on only a positive count.
  settings.retryCount = root.isMember("retryCount") ? root["retryCount"].asInt() : 0;
  client_ = std::make_unique<LookHubClient>(settings);
  // Dropping a client without a hub keeps the rule that a set client_ has a platform object, and
  // lets a later InitLookHub try again.
  if (!client_->hub()) {
    client_.reset();
    return;
  }
  client_->SetPlatformLogger(&OnLookHubLog);
  client_->InitAlgorithmResources(first, folder.c_str(), second);
}

// A refusal is silent, so a caller that must know asks HasPanel. A name already taken keeps its
// first panel and that panel's delegate.
void EffectPanelRegistry::AddPanel(const std::string& name, EffectPanel::Delegate* delegate) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (!client_ || panels_.count(name))
    return;
  auto panel = std::make_shared<EffectPanel>(name, delegate);
  panel->SetClient(client_.get());
  panels_[name] = panel;
}

bool EffectPanelRegistry::HasPanel(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  return panels_.count(name) != 0;
}

// The pointer is borrowed from panels_ and may dangle once ReleaseIdlePanels has removed the
// panel.
EffectPanel* EffectPanelRegistry::GetPanel(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  auto it = panels_.find(name);
  return it == panels_.end() ? nullptr : it->second.get();
}

// Not a plain query: IsIdle cuts delegates and retires warps as it goes. A registry without panels
// gives true at once, so Retire can free it in the same call.
bool EffectPanelRegistry::ReleaseIdlePanels() {
  for (auto it = panels_.begin(); it != panels_.end();) {
    if (it->second->IsIdle())
      it = panels_.erase(it);
    else
      ++it;
  }
  return panels_.empty();
}

void EffectPanelRegistry::ClearDelegates() {
  for (auto& panel : panels_)
    panel.second->ClearDelegates();
}
