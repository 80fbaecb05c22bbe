// EffectPanel: one panel of the effect platform (a named effect list the service serves),
// its effects (EffectWarp) in service order, and the effects dropped from the list while a
// download of theirs still runs. Its Delegate is how the panel answers its owner, an engine
// wrapper: from the client's home once the platform answers, or at once when a request is
// refused.
//
// Threads: every operation runs under EffectClientLock (effect_client_home.h).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "liveclass/rtc/effect_warp.h"
#include "liveclass/rtc/lookhub_table.h"

class LookHubClient;

class EffectPanel : public std::enable_shared_from_this<EffectPanel> {
 public:
  class Delegate {
   public:
    // The effect list of |panel| has been fetched (|success|) or has failed; |result| is the
    // list's JSON text.
    virtual void uniformFetchEffectListCallback(const std::string& panel,
                                                bool success,
                                                const std::string& result,
                                                int callback_id) = 0;
    // The local paths of the asked effects, as JSON text.
    virtual void GetEffectListPathsCallback(const std::string& panel,
                                            const std::string& result,
                                            int callback_id) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  EffectPanel(std::string name, Delegate* delegate);
  EffectPanel(const EffectPanel&) = delete;
  EffectPanel& operator=(const EffectPanel&) = delete;

  // Fetches the panel's list; the delegate hears the answer with |callback_id|. Without a
  // platform, or while a list fetch of this panel runs, it hears failure at once and the
  // running fetch goes on.
  void FetchList(int callback_id);

  // The first effect with that id (effect_id); null when none has it.
  EffectWarp* FindWarpById(const std::string& id) const;
  EffectWarp* FindWarpByEffectId(const std::string& effect_id) const;
  // Answers the delegate at once with the local paths of |ids| (by id or by effect_id):
  // one member per non-empty id, the effect's folder or "nonexistent".
  void GetEffectListPaths(const std::string& panel,
                          const std::vector<std::string>& ids,
                          int callback_id);
  void GetEffectListPathsByEffectId(const std::string& panel,
                                    const std::vector<std::string>& effect_ids,
                                    int callback_id);
  // The list as JSON text (effect_id, effect_effectid, effect_name, icon_url_list per
  // effect); the empty text without effects.
  std::string ToJson() const;

  // While no list fetch runs: forgets the delegate, retires every effect and drops the
  // retired ones whose download has ended; true once nothing is left.
  bool IsIdle();
  void RetireWarps();
  // Forgets the panel's and every effect's delegate (the owner is going).
  void ClearDelegates();

  const std::string& Name() const { return name_; }
  LookHubClient* Client() const { return client_; }
  void SetClient(LookHubClient* client) { client_ = client; }
  Delegate* delegate() const { return delegate_; }
  const std::list<std::shared_ptr<EffectWarp>>& warps() const { return warps_; }
  const std::list<std::shared_ptr<EffectWarp>>& retired_warps() const { return retired_warps_; }

 private:
  struct Request;
  static void OnListSucceeded(LkRef* result, void* request);
  static void OnListFailedAnswer(LkRef* result, LkRef error, void* request);
  void OnListFetched(const std::vector<LkRef>& effects, int callback_id);
  void OnListFailed(int callback_id);
  void GetPaths(const std::string& panel,
                const std::vector<std::string>& ids,
                int callback_id,
                EffectWarp* (EffectPanel::*find)(const std::string&) const);

  std::string name_;
  Delegate* delegate_;
  LookHubClient* client_ = nullptr;
  // List fetches under way (at most one; a refused request does not count).
  std::atomic<int> lists_in_flight_{0};
  std::list<std::shared_ptr<EffectWarp>> warps_;
  std::list<std::shared_ptr<EffectWarp>> retired_warps_;
};
