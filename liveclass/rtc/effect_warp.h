// EffectWarp: one effect of an effect panel, the platform's effect record behind it, and
// the download of its resource. Its Delegate hears how a download goes.
//
// Threads: every operation runs under EffectClientLock (effect_client_home.h); the platform's
// answers are handed to the client's home and run there under the same lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "liveclass/rtc/lookhub_table.h"

class EffectPanel;

class EffectWarp : public std::enable_shared_from_this<EffectWarp> {
 public:
  class Delegate {
   public:
    // Status: 1 done (progress 1.0), 2 in progress (the platform's progress), 0 failed or
    // refused (progress 0.0).
    virtual void FetchResourceCallback(const std::string& panel,
                                       const std::string& effect_id,
                                       double progress,
                                       int status,
                                       int callback_id) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // Takes over |effect| (released when the warp goes).
  EffectWarp(LkRef effect, EffectPanel* panel);
  ~EffectWarp();
  EffectWarp(const EffectWarp&) = delete;
  EffectWarp& operator=(const EffectWarp&) = delete;

  // Starts the download of the resource; the answers reach the delegate with |callback_id|.
  // Without a panel or a platform, or while a download of this effect runs, the delegate
  // hears status 0 at once and the running download goes on.
  void Fetch(int callback_id);

  // The record's texts; empty without a record.
  std::string GetId() const;
  std::string GetEffectId() const;
  std::string GetName() const;
  std::vector<std::string> GetIconUrls() const;
  // The local folder of the resource; empty unless it is ready.
  std::string GetUnzipPath() const;
  bool IsReady() const;
  bool HasEffect() const { return static_cast<bool>(effect_); }
  bool IsFetching() const { return fetching_.load(); }
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }

 private:
  struct Request;
  static void OnFetched(LkRef* result, void* request);
  static void OnProgress(double progress, void* request);
  static void OnFailed(LkRef* result, LkRef error, void* request);
  // Hands one answer to the client's home; the last one (success or failure) ends the
  // download there.
  static void Deliver(Request* request, double progress, int status, bool last);
  void Answer(double progress, int status, int callback_id);

  LkRef effect_;
  EffectPanel* panel_;
  Delegate* delegate_ = nullptr;
  std::atomic<bool> fetching_{false};
};
