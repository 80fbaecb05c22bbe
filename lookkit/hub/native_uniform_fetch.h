// The uniform fetches of panel info and category pages: an update check decides between the
// network and the cache, and a cache read that fails falls through to the network. A cached
// model is delivered as it is (no emptiness test); only the final network fetch reports a
// failure, through that fetch's own adapter. Runs where lookkit reports, on the main looper.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/native_result_adapters.h"

namespace lookhub::detail {

template <typename T>
class UniformFetch : public std::enable_shared_from_this<UniformFetch<T>> {
 public:
  using CacheRead = std::function<void(std::shared_ptr<listener::ILookHubBaseListener<T>>)>;
  using Check = std::function<void(std::shared_ptr<listener::ILookHubBaseListener<bool>>)>;

  struct Lines {
    std::string checkSuccess;  // empty: no line
    std::string checkFail;
    std::string cacheSuccess;
    std::string cacheFail;
  };

  UniformFetch(const ResultCallbacks& callbacks,
               Lines lines,
               std::function<void()> network,
               CacheRead cache)
      : callbacks_(callbacks),
        lines_(std::move(lines)),
        network_(std::move(network)),
        cache_(std::move(cache)) {}

  void start(const Check& check) {
    check(std::make_shared<CheckAdapter>(this->shared_from_this()));
  }

 private:
  static void log(const std::string& line) {
    if (!line.empty())
      tessel::foundation::logger::Logger::d(NativeLookHub::TAG, line);
  }

  class CacheAdapter : public listener::ILookHubBaseListener<T> {
   public:
    explicit CacheAdapter(std::shared_ptr<UniformFetch> flow) : flow_(std::move(flow)) {}
    void onSuccess(T value) override {
      log(flow_->lines_.cacheSuccess);
      HostDelivery(flow_->callbacks_).success(value);
    }
    void onFail(T, Failure) override {
      log(flow_->lines_.cacheFail);
      flow_->network_();
    }

   private:
    std::shared_ptr<UniformFetch> flow_;
  };

  class CheckAdapter : public listener::ILookHubBaseListener<bool> {
   public:
    explicit CheckAdapter(std::shared_ptr<UniformFetch> flow) : flow_(std::move(flow)) {}
    void onSuccess(bool updated) override {
      log(flow_->lines_.checkSuccess);
      if (updated)
        flow_->network_();
      else
        flow_->cache_(std::make_shared<CacheAdapter>(flow_));
    }
    void onFail(bool, Failure) override {
      log(flow_->lines_.checkFail);
      flow_->cache_(std::make_shared<CacheAdapter>(flow_));
    }

   private:
    std::shared_ptr<UniformFetch> flow_;
  };

  ResultCallbacks callbacks_;
  Lines lines_;
  std::function<void()> network_;
  CacheRead cache_;
};

}  // namespace lookhub::detail
