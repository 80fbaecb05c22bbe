// The effect-platform operations of the base: the wrapper's effect panel registry, made by
// InitLookHub, asked by the list, resource and path requests, retired when the effect
// delegates go. Every answer reaches the wrapper's own delegates (the wrapper passes them on).
#include <mutex>

#include "ceflib/common/util/program_files.h"
#include "ceflib/common/util/text_time.h"
#include "liveclass/rtc/effect_client_home.h"
#include "liveclass/rtc/effect_panel_registry.h"
#include "liveclass/rtc/vela_wrapper_base.h"

ResourceFinderSymbols VelaWrapperBase::getResourceFinderSymbols() {
  return LookHubTable().ResourceFinder();
}

// Each bridge delegate is cleared only if it is the very one passed in, so a caller cannot detach
// another's. The registry is retired whichever pointers come, even two nulls.
void VelaWrapperBase::removeEffectDelegates(EffectWarp::Delegate* warp,
                                            EffectPanel::Delegate* panel) {
  {
    // This lock covers the bridge pointers alone and is dropped at the end of the block, so it is
    // not held while the registry is retired under the effect client lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (bridge_warp_delegate_ == warp)
      bridge_warp_delegate_ = nullptr;
    if (bridge_panel_delegate_ == panel)
      bridge_panel_delegate_ = nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  EffectPanelRegistry::Retire(effect_registry_);
  // Cleared under the same lock, so the list and path requests find no registry from here on and a
  // later InitLookHub can make a new one.
  effect_registry_ = nullptr;
}

void VelaWrapperBase::InitLookHub(const char* configuration) {
  // The lock has to be recursive: GiveResourceFinder takes it again below on the same thread.
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (!configuration || effect_registry_)
    return;
  // Both start as null because getEffectHandles leaves them untouched without an engine or an
  // effect interface; the check below then stops before a registry is made.
  void* first = nullptr;
  void* second = nullptr;
  getEffectHandles(&first, &second);
  if (!first || !second)
    return;
  EffectPanelRegistry* registry = EffectPanelRegistry::Create();
  if (!registry)
    return;
  const std::string folder = util::WideToUtf8(util::GetExeDir()) + "/hand_model/";
  registry->InitLookHub(configuration, first, second, folder);
  // The call above gives no result to test, so a missing client is the sign of a refusal.
  if (!registry->client()) {
    // A configuration the platform refused leaves nothing behind: a later one may succeed.
    EffectPanelRegistry::Retire(registry);
    return;
  }
  // Stored only once it has a client, so the other operations do not meet a half-made registry.
  effect_registry_ = registry;
  GiveResourceFinder();
}

// Runs after a registry is made and again from CreateEngine, since the finder is set on the
// engine's effect interface and a new engine starts without it.
void VelaWrapperBase::GiveResourceFinder() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (!effect_registry_)
    return;
  const ResourceFinderSymbols symbols = getResourceFinderSymbols();
  setResourceFinder(symbols.resource_finder, symbols.resource_finder_releaser);
}

// The first list request for a name makes its panel. An empty name or a missing registry ends the
// request with no callback.
void VelaWrapperBase::uniformFetchEffectList(std::string panel, int callback_id) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (panel.empty() || !effect_registry_)
    return;
  if (!effect_registry_->HasPanel(panel))
    effect_registry_->AddPanel(panel, own_panel_delegate_);
  if (EffectPanel* found = effect_registry_->GetPanel(panel))
    found->FetchList(callback_id);
}

namespace {

// Shared by both resource requests; find decides whether the text is matched as id or as effect
// id. No panel is made here, so an unlisted panel or effect ends silently.
void FetchResource(EffectPanelRegistry* registry,
                   EffectWarp::Delegate* delegate,
                   const std::string& panel,
                   const std::string& id,
                   int callback_id,
                   EffectWarp* (EffectPanel::*find)(const std::string&) const) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (!registry || panel.empty() || id.empty())
    return;
  EffectPanel* found = registry->GetPanel(panel);
  EffectWarp* warp = found ? (found->*find)(id) : nullptr;
  if (!warp)
    return;
  // The delegate goes in before the fetch, because a fetch refused while another runs reports its
  // failure at once.
  warp->SetDelegate(delegate);
  warp->Fetch(callback_id);
}

}  // namespace

void VelaWrapperBase::FetchEffectResource(std::string panel, std::string id, int callback_id) {
  FetchResource(effect_registry_, own_warp_delegate_, panel, id, callback_id,
                &EffectPanel::FindWarpById);
}

void VelaWrapperBase::FetchEffectResourceByEffectId(std::string panel,
                                                    std::string effect_id,
                                                    int callback_id) {
  FetchResource(effect_registry_, own_warp_delegate_, panel, effect_id, callback_id,
                &EffectPanel::FindWarpByEffectId);
}

// The panel name is passed along so that the callback can carry it; an unknown panel gives no
// callback.
void VelaWrapperBase::GetEffectListPaths(std::string panel,
                                         std::vector<std::string> ids,
                                         int callback_id) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  EffectPanel* found = effect_registry_ ? effect_registry_->GetPanel(panel) : nullptr;
  if (found)
    found->GetEffectListPaths(panel, ids, callback_id);
}

void VelaWrapperBase::GetEffectListPathsByEffectId(std::string panel,
                                                   std::vector<std::string> effect_ids,
                                                   int callback_id) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  EffectPanel* found = effect_registry_ ? effect_registry_->GetPanel(panel) : nullptr;
  if (found)
    found->GetEffectListPathsByEffectId(panel, effect_ids, callback_id);
}
