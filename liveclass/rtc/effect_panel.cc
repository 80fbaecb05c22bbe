/*
 * Fetches one panel's effect list and merges each answer into the warps already held. A fetch
 * carries a heap Request that keeps the panel alive; one of two static callbacks takes it back,
 * frees it and hands the rest to the client's home, where the merge and the delegate's callback
 * run under EffectClientLock. Warps sit in two lists: those of the current answer, and retired
 * ones kept while their download runs. IsIdle winds the panel down, and the panel can be let go
 * once it returns true.
 */
#include "liveclass/rtc/effect_panel.h"

#include <iterator>
#include <utility>

#include <json/json.h>

#include "liveclass/rtc/effect_client_home.h"
#include "liveclass/rtc/lookhub_client.h"

namespace {

// Effect ids for the answer text and the lookups.
std::vector<std::string> IdsOf(const std::list<std::shared_ptr<EffectWarp>>& warps) {
  std::vector<std::string> ids;
  for (const auto& warp : warps)
    ids.push_back(warp->GetId());
  return ids;
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  for (const std::string& each : ids) {
    if (each == id)
      return true;
  }
  return false;
}

}  // namespace

// What the platform carries with one list fetch.
struct EffectPanel::Request {
  std::shared_ptr<EffectPanel> panel;
  int callback_id;
};

EffectPanel::EffectPanel(std::string name, Delegate* delegate)
    : name_(std::move(name)), delegate_(delegate) {}

void EffectPanel::FetchList(int callback_id) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  // client_ is null until SetClient is called, so an earlier fetch is refused like a second one. A
  // refusal leaves the count alone, as it belongs to the fetch that is running.
  if (lists_in_flight_.load() > 0 || !client_) {
    if (delegate_)
      delegate_->uniformFetchEffectListCallback(name_, false, std::string(), callback_id);
    return;
  }
  // Raised before the call, since an answer may come from inside it; OnListFetched or OnListFailed
  // lowers it again.
  ++lists_in_flight_;
  // Both callbacks get this same request and each deletes it, so exactly one of them may run per
  // fetch.
  auto* request = new Request{shared_from_this(), callback_id};
  client_->UniformFetchEffectList(name_.c_str(), false, &OnListSucceeded, request,
                                  &OnListFailedAnswer, request);
}

void EffectPanel::OnListSucceeded(LkRef* result, void* context) {
  auto* request = static_cast<Request*>(context);
  std::shared_ptr<EffectPanel> panel = std::move(request->panel);
  const int callback_id = request->callback_id;
  delete request;
  // New references of the answer's effects, read here on the platform's thread.
  std::vector<LkRef> effects =
      result ? LookHubTable().ChannelEffects(*result) : std::vector<LkRef>();
  // ListSuccessAdapter disposes |result| as soon as this function returns, so a task that runs
  // later may carry only the effects' own references.
  RunAtEffectClientHome([panel, effects, callback_id] {
    std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
    panel->OnListFetched(effects, callback_id);
  });
}

void EffectPanel::OnListFailedAnswer(LkRef*, LkRef, void* context) {
  auto* request = static_cast<Request*>(context);
  std::shared_ptr<EffectPanel> panel = std::move(request->panel);
  const int callback_id = request->callback_id;
  delete request;
  RunAtEffectClientHome([panel, callback_id] {
    std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
    panel->OnListFailed(callback_id);
  });
}

// Merges by GetId. With [A, B] held and [C, B] fetched, A is retired, B keeps its old object and C
// is appended, which gives [B, C]. The fresh warp made for B is not taken over; it goes with
// |fresh| and releases its reference.
void EffectPanel::OnListFetched(const std::vector<LkRef>& effects, int callback_id) {
  std::list<std::shared_ptr<EffectWarp>> fresh;
  for (LkRef effect : effects)
    fresh.push_back(std::make_shared<EffectWarp>(effect, this));
  const std::vector<std::string> fresh_ids = IdsOf(fresh);
  // Effects that left the list are retired; a download of theirs goes on.
  for (auto it = warps_.begin(); it != warps_.end();) {
    if (Contains(fresh_ids, (*it)->GetId())) {
      ++it;
      continue;
    }
    retired_warps_.push_back(*it);
    it = warps_.erase(it);
  }
  // Retired effects without a download (any more) are done with: a list that keeps
  // changing must not keep every effect it ever held.
  for (auto it = retired_warps_.begin(); it != retired_warps_.end();)
    it = (*it)->IsFetching() ? std::next(it) : retired_warps_.erase(it);
  // New ones are appended in service order; one that stays keeps its object.
  std::vector<std::string> kept = IdsOf(warps_);
  for (auto& warp : fresh) {
    const std::string id = warp->GetId();
    // |kept| grows with each append, so an id listed twice in the answer yields one warp. Retired
    // warps are not consulted: an id that returns while its old download runs gets a second
    // object.
    if (Contains(kept, id))
      continue;
    kept.push_back(id);
    warps_.push_back(std::move(warp));
  }
  if (delegate_)
    delegate_->uniformFetchEffectListCallback(name_, true, ToJson(), callback_id);
  // Lowered only after the delegate has heard, so a FetchList made from inside that callback is
  // still refused.
  --lists_in_flight_;
}

// A failed fetch leaves both warp lists as they were, so the effects of the last good answer can
// still be found.
void EffectPanel::OnListFailed(int callback_id) {
  if (delegate_)
    delegate_->uniformFetchEffectListCallback(name_, false, std::string(), callback_id);
  --lists_in_flight_;
}

// Takes no lock, so the caller must hold EffectClientLock. Retired warps are not searched, and the
// pointer is borrowed: a later merge or retirement may free the warp.
EffectWarp* EffectPanel::FindWarpById(const std::string& id) const {
  for (const auto& warp : warps_) {
    if (warp->GetId() == id)
      return warp.get();
  }
  return nullptr;
}

EffectWarp* EffectPanel::FindWarpByEffectId(const std::string& effect_id) const {
  for (const auto& warp : warps_) {
    if (warp->GetEffectId() == effect_id)
      return warp.get();
  }
  return nullptr;
}

void EffectPanel::GetEffectListPaths(const std::string& panel,
                                     const std::vector<std::string>& ids,
                                     int callback_id) {
  GetPaths(panel, ids, callback_id, &EffectPanel::FindWarpById);
}

void EffectPanel::GetEffectListPathsByEffectId(const std::string& panel,
                                               const std::vector<std::string>& effect_ids,
                                               int callback_id) {
  GetPaths(panel, effect_ids, callback_id, &EffectPanel::FindWarpByEffectId);
}

// |find| selects which of the two ids is matched; |panel| is only passed back to the delegate. For
// ids "7", "" and "9" with only 7 ready in /fx/7, the answer holds "7": "/fx/7" and "9":
// "nonexistent".
void EffectPanel::GetPaths(const std::string& panel,
                           const std::vector<std::string>& ids,
                           int callback_id,
                           EffectWarp* (EffectPanel::*find)(const std::string&) const) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  Json::Value answer(Json::objectValue);
  for (const std::string& id : ids) {
    if (id.empty())
      continue;
    EffectWarp* warp = (this->*find)(id);
    const std::string path = warp ? warp->GetUnzipPath() : std::string();
    // An unknown effect and one whose resource is not ready look the same here, because
    // GetUnzipPath is empty in the second case.
    answer[id] = path.empty() ? std::string("nonexistent") : path;
  }
  if (delegate_)
    delegate_->GetEffectListPathsCallback(panel, Json::StyledWriter().write(answer), callback_id);
}

std::string EffectPanel::ToJson() const {
  if (warps_.empty())
    return std::string();
  Json::Value list(Json::arrayValue);
  for (const auto& warp : warps_) {
    Json::Value item(Json::objectValue);
    // The member effect_id holds the value FindWarpById matches, and effect_effectid the one
    // FindWarpByEffectId matches.
    item["effect_id"] = warp->GetId();
    item["effect_effectid"] = warp->GetEffectId();
    item["effect_name"] = warp->GetName();
    Json::Value urls(Json::arrayValue);
    for (const std::string& url : warp->GetIconUrls())
      urls.append(url);
    item["icon_url_list"] = urls;
    list.append(item);
  }
  return Json::StyledWriter().write(list);
}

bool EffectPanel::IsIdle() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  // Leaves the panel untouched here, because the answer under way will still add to warps_.
  if (lists_in_flight_.load() > 0)
    return false;
  delegate_ = nullptr;
  RetireWarps();
  return warps_.empty() && retired_warps_.empty();
}

void EffectPanel::RetireWarps() {
  for (auto& warp : warps_)
    retired_warps_.push_back(std::move(warp));
  // The moves above left null pointers behind, so the list is emptied before anything walks it
  // again.
  warps_.clear();
  // The delegate is cut even on a warp that stays, so its download runs to the end without telling
  // anyone.
  for (auto it = retired_warps_.begin(); it != retired_warps_.end();) {
    (*it)->SetDelegate(nullptr);
    if ((*it)->IsFetching())
      ++it;
    else
      it = retired_warps_.erase(it);
  }
}

// Stops no work: a running fetch or download still delivers its answer, which then finds no
// delegate. Warps made by such a late answer start without one.
void EffectPanel::ClearDelegates() {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  delegate_ = nullptr;
  for (auto& warp : warps_)
    warp->SetDelegate(nullptr);
  for (auto& warp : retired_warps_)
    warp->SetDelegate(nullptr);
}
