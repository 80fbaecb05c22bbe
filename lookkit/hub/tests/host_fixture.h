// What the end-to-end tests of the facade share: a host that records what its C callbacks
// receive (with the thread each ran on) and releases every reference once, the main looper's
// thread, a task that holds the executor, a recorder of a fetch listener's calls, and a facade
// over a loopback effect service with the libcurl network function installed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/base_task.h"
#include "lookkit/foundation/utils/transmitter.h"
#include "lookkit/hub/native_look_hub.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/runtime/pinned_reference.h"
#include "tests/support/effect_service.h"
#include "tests/support/temp_dir.h"

namespace lookhub::e2e {

// Waits until everything posted to the main looper so far has run; gives its thread.
inline std::thread::id FlushMainLooper() {
  std::promise<std::thread::id> done;
  tessel::foundation::utils::Transmitter::getInstance().post(
      [&done] { done.set_value(std::this_thread::get_id()); });
  return done.get_future().get();
}

inline std::thread::id MainLooperThread() {
  static const std::thread::id id = FlushMainLooper();
  return id;
}

// One host's record of its callbacks. The first context word is the recorder.
class HostEvents {
 public:
  struct Event {
    std::string kind;  // "success", "fail", "progress", "updated"
    core::ObjectRef result{};
    core::ObjectRef argument{};
    std::shared_ptr<model::ExceptionResult> failure{};
    double fraction = 0;
    bool updated = false;
    std::thread::id thread{};
  };

  ResultCallbacks callbacks() {
    return ResultCallbacks{&OnSuccess, this, this, &OnFailure, this, this};
  }

  // Waits (bounded) until an outcome (success, fail or updated) has arrived n times.
  bool waitOutcomes(size_t n, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return outcomes_ >= n; });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  Event outcome(size_t index = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t seen = 0;
    for (const Event& event : events_) {
      if (event.kind != "progress" && seen++ == index)
        return event;
    }
    return Event{};
  }
  std::vector<double> progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> values;
    for (const Event& event : events_) {
      if (event.kind == "progress")
        values.push_back(event.fraction);
    }
    return values;
  }
  // True when every callback ran on the main looper.
  bool allOnMainLooper() {
    const std::thread::id main = MainLooperThread();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Event& event : events_) {
      if (event.thread != main)
        return false;
    }
    return true;
  }

  static void OnSuccess(void* result, void* ctx1, void* ctx2) {
    Event event{"success"};
    event.result = core::unpin(result);
    core::release(result);
    static_cast<HostEvents*>(ctx1)->add(std::move(event), ctx1 == ctx2);
  }
  static void OnFailure(void* argument, void* failure, void* ctx1, void* ctx2) {
    Event event{"fail"};
    event.argument = core::unpin(argument);
    event.failure = core::unpinAs<model::ExceptionResult>(failure);
    core::release(argument);
    core::release(failure);
    static_cast<HostEvents*>(ctx1)->add(std::move(event), ctx1 == ctx2);
  }
  static void OnProgress(double fraction, void* ctx) {
    Event event{"progress"};
    event.fraction = fraction;
    static_cast<HostEvents*>(ctx)->add(std::move(event), true);
  }
  static void OnUpdated(bool updated, void* ctx1, void* ctx2) {
    Event event{"updated"};
    event.updated = updated;
    static_cast<HostEvents*>(ctx1)->add(std::move(event), ctx1 == ctx2);
  }
  static void OnUpdateFailed(void* failure, void* ctx1, void* ctx2) {
    Event event{"fail"};
    event.failure = core::unpinAs<model::ExceptionResult>(failure);
    core::release(failure);
    static_cast<HostEvents*>(ctx1)->add(std::move(event), ctx1 == ctx2);
  }

 private:
  void add(Event event, bool contextsKept) {
    event.thread = std::this_thread::get_id();
    EXPECT_TRUE(contextsKept) << "context words not passed back";
    std::lock_guard<std::mutex> lock(mutex_);
    if (event.kind != "progress")
      ++outcomes_;
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  size_t outcomes_ = 0;
};

// A listener of T that records its one answer and the thread it came on.
template <typename T>
class Answer : public listener::ILookHubBaseListener<T> {
 public:
  void onSuccess(T value) override { set(true, std::move(value), nullptr); }
  void onFail(T value, std::shared_ptr<model::ExceptionResult> failure) override {
    set(false, std::move(value), std::move(failure));
  }
  // Waits (bounded) for the answer; false on time-out.
  bool wait(int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return count_ > 0; });
  }
  bool succeeded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return success_;
  }
  T value() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  std::shared_ptr<model::ExceptionResult> failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

 private:
  void set(bool success, T value, std::shared_ptr<model::ExceptionResult> failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    success_ = success;
    value_ = std::move(value);
    failure_ = std::move(failure);
    thread_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  bool success_ = false;
  T value_{};
  std::shared_ptr<model::ExceptionResult> failure_;
  std::thread::id thread_;
};

// Holds a configuration's executor until released, so that tasks committed behind it can be
// cancelled before they run.
class Blocker : public task::BaseTask {
 public:
  explicit Blocker(std::shared_future<void> open) : BaseTask("blocker", nullptr), open_(open) {}

 protected:
  void execute() override { open_.wait(); }
  void onCancel() override {}

 private:
  std::shared_future<void> open_;
};

// Records the calls of a fetch listener as "start", "success" and "fail <code>", each on the
// main looper. Given |returned|, a start reads "start after return" or "start inside call" by
// whether the caller's call had returned.
class FetchCalls : public listener::IFetchEffectListener {
 public:
  explicit FetchCalls(std::atomic<bool>* returned = nullptr) : returned_(returned) {}
  void onSuccess(std::shared_ptr<model::Effect>) override { add("success"); }
  void onFail(std::shared_ptr<model::Effect>,
              std::shared_ptr<model::ExceptionResult> failure) override {
    add("fail " + std::to_string(failure ? failure->get_errorCode() : 0));
  }
  void onProgress(std::shared_ptr<model::Effect>, int32_t, int64_t) override {}
  void onStart(std::shared_ptr<model::Effect>) override {
    if (!returned_)
      add("start");
    else
      add(returned_->load() ? "start after return" : "start inside call");
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(std::this_thread::get_id(), MainLooperThread());
    calls_.push_back(std::move(call));
  }
  std::atomic<bool>* returned_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A configuration over the service, its effect folder inside |dir|.
inline std::shared_ptr<EffectConfig> MakeConfig(const testsupport::EffectService& service,
                                                const testsupport::TempDir& dir,
                                                const std::string& folder = "fx") {
  return EffectConfig::Builder()
      .hosts(service.Host())
      .jsonConverter(std::make_shared<bridge::jsonconverter::IJsonConverter>())
      .effectDir(dir.Path(folder))
      .channel(std::string("online"))
      .accessKey(std::string("key"))
      .appVersion(std::string("1.0"))
      .retryCount(1)
      .build();
}

// The service, a folder and a facade with the curl network function.
class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    MainLooperThread();
    config_ = MakeConfig(service_, dir_);
    hub_ = std::make_shared<NativeLookHub>(config_);
    hub_->setNetworkClient(&testsupport::CurlNetworkFunction);
  }
  void TearDown() override {
    if (hub_)
      hub_->destroy();
    FlushMainLooper();
  }

  // Effects "e<first>" ... "e<first+count-1>".
  std::vector<std::string> AddEffects(int first, int count) {
    std::vector<std::string> ids;
    for (int i = first; i < first + count; ++i) {
      testsupport::EffectSpec spec;
      spec.id = "e" + std::to_string(i);
      spec.files = {{"content.json", "{\"n\":" + std::to_string(i) + "}"}};
      service_.AddEffect(spec);
      ids.push_back(spec.id);
    }
    return ids;
  }

  testsupport::EffectService service_;
  testsupport::TempDir dir_;
  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<NativeLookHub> hub_;
};

}  // namespace lookhub::e2e
