/*
 * Wraps one platform effect record, reads its texts through the platform's function table and runs
 * the download of its resource. Fetch gives the platform one heap Request for all three callbacks;
 * each turns its answer into a status and goes through Deliver to the client's home, where Answer
 * tells the delegate. Fetch raises fetching_ and the last answer lowers it; while it is set, the
 * panel keeps a warp that has left its list.
 */
#include "liveclass/rtc/effect_warp.h"

#include <utility>

#include "liveclass/rtc/effect_client_home.h"
#include "liveclass/rtc/effect_panel.h"
#include "liveclass/rtc/lookhub_client.h"

// What the platform carries with one download: the warp and its panel stay alive until the
// last answer has been handled.
struct EffectWarp::Request {
  std::shared_ptr<EffectWarp> warp;
  std::shared_ptr<EffectPanel> panel;
  int callback_id;
};

EffectWarp::EffectWarp(LkRef effect, EffectPanel* panel) : effect_(effect), panel_(panel) {}

EffectWarp::~EffectWarp() {
  LookHubTable().Dispose(effect_);
}

void EffectWarp::Fetch(int callback_id) {
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  LookHubClient* client = panel_ ? panel_->Client() : nullptr;
  if (!client || fetching_.load()) {
    Answer(0.0, 0, callback_id);
    return;
  }
  // Set before the platform is called: a failure given at once may lower the flag inside that
  // call, and setting it afterwards would leave it raised for good.
  fetching_ = true;
  // Both objects must already be owned by a shared_ptr, otherwise shared_from_this throws.
  auto* request = new Request{shared_from_this(), panel_->shared_from_this(), callback_id};
  client->FetchEffect(effect_, &OnFetched, request, &OnProgress, request, &OnFailed, request);
}

void EffectWarp::OnFetched(LkRef*, void* request) {
  Deliver(static_cast<Request*>(request), 1.0, 1, true);
}

void EffectWarp::OnProgress(double progress, void* request) {
  Deliver(static_cast<Request*>(request), progress, 2, false);
}

void EffectWarp::OnFailed(LkRef*, LkRef, void* request) {
  Deliver(static_cast<Request*>(request), 0.0, 0, true);
}

void EffectWarp::Deliver(Request* request, double progress, int status, bool last) {
  // Copied out first, because the task may run after the request is gone. A progress answer leaves
  // the request in place for the next one.
  std::shared_ptr<EffectWarp> warp = request->warp;
  std::shared_ptr<EffectPanel> panel = request->panel;
  const int callback_id = request->callback_id;
  if (last)
    delete request;  // the platform calls nothing with it after its last answer
  // The runner has to keep the order of its tasks; a progress task run after the last one would
  // report status 2 for a finished download.
  RunAtEffectClientHome([warp, panel, progress, status, callback_id, last] {
    std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
    // The delegate hears before the flag falls, so a Fetch made from inside the last callback is
    // refused with status 0.
    warp->Answer(progress, status, callback_id);
    if (last)
      warp->fetching_ = false;
  });
}

void EffectWarp::Answer(double progress, int status, int callback_id) {
  if (delegate_)
    delegate_->FetchResourceCallback(panel_ ? panel_->Name() : std::string(), GetId(), progress,
                                     status, callback_id);
}

std::string EffectWarp::GetId() const {
  return LookHubTable().EffectText(LookHubTable::kEffectGetId, effect_);
}

std::string EffectWarp::GetEffectId() const {
  return LookHubTable().EffectText(LookHubTable::kEffectGetEffectId, effect_);
}

std::string EffectWarp::GetName() const {
  return LookHubTable().EffectText(LookHubTable::kEffectGetName, effect_);
}

std::vector<std::string> EffectWarp::GetIconUrls() const {
  return LookHubTable().EffectIconUrls(effect_);
}

bool EffectWarp::IsReady() const {
  LookHubClient* client = panel_ ? panel_->Client() : nullptr;
  // Asked of the platform at each call; fetching_ plays no part in it.
  return client && effect_ && client->IsEffectReady(effect_);
}

std::string EffectWarp::GetUnzipPath() const {
  if (!IsReady())
    return std::string();
  return LookHubTable().EffectText(LookHubTable::kEffectGetUnzipPath, effect_);
}
