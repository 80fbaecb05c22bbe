// The private listeners LookHub puts between two tasks: storing the current panel list,
// downloading the effects of a list, taking the first effect of a list. Each holds the
// caller's listener, which may be none (then forwarding does nothing). Called on the main
// looper.
#pragma once

#include <memory>

#include "lookkit/hub/look_hub.h"

namespace lookhub::detail {

using Channel = LookHub::Channel;
using Effects = LookHub::Effects;
using EffectRef = std::shared_ptr<model::Effect>;
using Failure = std::shared_ptr<model::ExceptionResult>;

// Stores the fetched list as the current channel; with the download flag, downloads the
// first ten effects not already downloading and answers once they are down.
class PanelListListener : public listener::ILookHubBaseListener<Channel> {
 public:
  PanelListListener(std::shared_ptr<LookHub> lookHub,
                    LookHub::Listener<Channel> listener,
                    bool downloadAfterFetch)
      : lookHub_(std::move(lookHub)),
        listener_(std::move(listener)),
        download_(downloadAfterFetch) {}
  void onSuccess(Channel response) override;
  void onFail(Channel response, Failure failure) override;

 private:
  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<Channel> listener_;
  bool download_;
};

// Completes a panel list once its batch is downloaded: the list and each category reduced
// to the downloaded effects. The cached list is left alone; the next fetch replaces it.
class PanelBatchListener : public listener::ILookHubBaseListener<Effects> {
 public:
  PanelBatchListener(Channel response, LookHub::Listener<Channel> listener)
      : response_(std::move(response)), listener_(std::move(listener)) {}
  void onSuccess(Effects effects) override;
  void onFail(Effects effects, Failure failure) override;

 private:
  Channel response_;
  LookHub::Listener<Channel> listener_;
};

// Stores the cached list as the current channel and passes it on.
class PanelCacheListener : public listener::ILookHubBaseListener<Channel> {
 public:
  PanelCacheListener(std::shared_ptr<LookHub> lookHub, LookHub::Listener<Channel> listener)
      : lookHub_(std::move(lookHub)), listener_(std::move(listener)) {}
  void onSuccess(Channel response) override;
  void onFail(Channel response, Failure failure) override;

 private:
  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<Channel> listener_;
};

// Downloads the effects of a list fetched by ids.
class IdListDownloadListener : public listener::ILookHubBaseListener<Effects> {
 public:
  IdListDownloadListener(std::shared_ptr<LookHub> lookHub, LookHub::Listener<Effects> listener)
      : lookHub_(std::move(lookHub)), listener_(std::move(listener)) {}
  void onSuccess(Effects effects) override;
  void onFail(Effects effects, Failure failure) override;

 private:
  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<Effects> listener_;
};

// Answers a fetch by id with the first effect of the downloaded list.
class FirstEffectListener : public listener::ILookHubBaseListener<Effects> {
 public:
  explicit FirstEffectListener(LookHub::FetchListener listener) : listener_(std::move(listener)) {}
  void onSuccess(Effects effects) override;
  void onFail(Effects effects, Failure failure) override;

 private:
  LookHub::FetchListener listener_;
};

// Downloads the effect a scanned code names; the caller hears the downloaded effect.
class QrCodeListener : public listener::ILookHubBaseListener<EffectRef> {
 public:
  QrCodeListener(std::shared_ptr<LookHub> lookHub, LookHub::Listener<EffectRef> listener)
      : lookHub_(std::move(lookHub)), listener_(std::move(listener)) {}
  void onSuccess(EffectRef effect) override;
  void onFail(EffectRef effect, Failure failure) override;

 private:
  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<EffectRef> listener_;
};

// The download of a scanned code's effect: success (with an effect) and failure forwarded,
// progress and start ignored.
class QrCodeDownloadListener : public listener::IFetchEffectListener {
 public:
  explicit QrCodeDownloadListener(LookHub::Listener<EffectRef> listener)
      : listener_(std::move(listener)) {}
  void onSuccess(EffectRef effect) override;
  void onFail(EffectRef effect, Failure failure) override;
  void onProgress(EffectRef, int32_t, int64_t) override {}
  void onStart(EffectRef) override {}

 private:
  LookHub::Listener<EffectRef> listener_;
};

}  // namespace lookhub::detail
