// The task framework with a counting network client: attempts and retries, failure records,
// deliveries through the registry on the main looper, cancellation and the task manager.
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/base_network_task.h"
#include "lookkit/exec/effect_task_result.h"
#include "lookkit/exec/task_manager.h"
#include "lookkit/exec/tests/counting_client.h"
#include "lookkit/foundation/utils/transmitter.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/records.h"

namespace lookhub::task {
namespace {

using bridge::network::NetRequest;
using bridge::network::NetResponse;
using model::EffectChannelModel;
using model::ExceptionResult;
using model::net::EffectNetListResponse;
using tessel::foundation::concurrent::Runnable;
using Channel = std::shared_ptr<EffectChannelModel>;

// Waits until everything posted to the main looper so far has run; gives its thread.
std::thread::id FlushMainLooper() {
  std::promise<std::thread::id> done;
  // Relies on the looper running posts in order: when this one runs, the earlier ones are done.
  tessel::foundation::utils::Transmitter::getInstance().post(
      [&done] { done.set_value(std::this_thread::get_id()); });
  return done.get_future().get();
}

// Records every call with the thread it came on.
class Recorder : public listener::ILookHubWithLifeCycleListener<Channel> {
 public:
  void onSuccess(Channel result) override { add("success " + result->get_version().value_or("")); }
  void onFail(Channel result, std::shared_ptr<ExceptionResult> failure) override {
    // Tells a failure that still carries a result from one without, and writes a missing message
    // as null so the two texts differ in the expected lists.
    add(std::string(result ? "fail with result " : "fail ") +
        std::to_string(failure->get_errorCode()) + " " + failure->get_msg().value_or("null"));
  }
  void onStart() override { add("start"); }
  void onFinally() override { add("finally"); }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  void add(std::string event) {
    // Events are added on the looper's thread and read on the test's, so both vectors change
    // together under one lock and keep matching indexes.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// The smallest concrete task: a fixed URL, a direct decode of the body, and a retry count and
// build failure chosen by the test.
class PanelListTask : public BaseNetworkTask<EffectNetListResponse> {
 public:
  PanelListTask(std::shared_ptr<CountingClient> client,
                std::shared_ptr<listener::CallbackManager> manager,
                std::optional<std::string> flag,
                int32_t retries,
                bool failToBuild = false)
      : BaseNetworkTask(std::move(client),
                        std::make_shared<bridge::jsonconverter::IJsonConverter>(),
                        std::move(manager),
                        std::move(flag)),
        retries_(retries),
        failToBuild_(failToBuild) {}

 protected:
  std::shared_ptr<EffectNetListResponse> parseResponse(const std::shared_ptr<Converter>&,
                                                       const std::string& body) override {
    // Ignores the converter. A body that is not valid JSON makes the decoder throw, which the task
    // turns into failure 10005.
    return model::json::decodeFromString<EffectNetListResponse>(body);
  }
  std::shared_ptr<NetRequest> buildRequest() override {
    if (failToBuild_)
      throw tessel::foundation::IllegalStateException("no host");
    return std::make_shared<NetRequest>("https://h/effect/api/v3/effects");
  }
  // The number of attempts in all, not of repeats after the first: 3 allows three requests and 0
  // allows none.
  int32_t getRetryCount() override { return retries_; }

 private:
  int32_t retries_;
  bool failToBuild_;
};

// Runs each runnable on a thread of its own, so two tasks run at once.
class ThreadPerTaskExecutor : public TaskManager::ExecutorService {
 public:
  // Destroying a std::thread that is still joinable ends the program, so the threads are joined
  // first.
  ~ThreadPerTaskExecutor() override { joinAll(); }
  void execute(std::shared_ptr<Runnable> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back([task] { task->run(); });
  }
  void shutdown() override {}
  // The threads are moved out under the lock and joined without it, so a running task can still
  // submit work. A second call finds only threads added since, so none is joined twice.
  void joinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads)
      t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Holds runnables until the test runs them.
class ManualExecutor : public TaskManager::ExecutorService {
 public:
  // Takes no lock: the tests submit and run on one thread.
  void execute(std::shared_ptr<Runnable> task) override { queue_.push_back(std::move(task)); }
  void shutdown() override {}
  void runAll() {
    while (!queue_.empty()) {
      auto task = queue_.front();
      // Removed before it runs, so a runnable that throws out of runAll is not left in the queue.
      // Work submitted during a run is picked up by the same loop.
      queue_.pop_front();
      task->run();
    }
  }

 private:
  std::deque<std::shared_ptr<Runnable>> queue_;
};

// Status 0 with a version, which the recorder writes as success 7.
const char kValid[] = R"({"status_code":0,"data":{"version":"7"}})";

struct TaskRun {
  std::vector<std::string> events;
  int calls;
  bool stillRegistered;
};

// Runs one task from commit to its last delivery. The id 9 must be the same for the listener and
// the task, because the registry finds the listener by it.
TaskRun RunTask(std::vector<std::optional<std::string>> answers,
                int32_t retries,
                bool failToBuild = false) {
  auto manager = std::make_shared<listener::CallbackManager>();
  auto recorder = std::make_shared<Recorder>();
  auto client = std::make_shared<CountingClient>(std::move(answers));
  manager->putLookHubBaseListener("9", recorder);
  auto executor = std::make_shared<ManualExecutor>();
  TaskManager tasks(executor);
  tasks.commit(std::make_shared<PanelListTask>(client, manager, "9", retries, failToBuild));
  executor->runAll();
  // The deliveries are only posted during the run, so the events are complete, and the registry
  // settled, once the looper has caught up.
  FlushMainLooper();
  return {recorder->events(), client->calls(),
          manager->getLookHubBaseListener<Channel>("9") != nullptr};
}

TEST(BaseNetworkTask, AttemptsRetriesAndFailureRecords) {
  using Events = std::vector<std::string>;
  const std::optional<std::string> none;
  // Each case gives the script, the attempts allowed, the events and the requests made. No
  // response, an empty body or an unusable payload uses up an attempt: two absent answers and a
  // valid one with 3 attempts make 3 calls but one start. A server code or an unreadable body ends
  // the task after 1 call. With 0 or -1 attempts nothing is requested and the result is 10002.
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    int32_t retries;
    Events events;
    int calls;
  } cases[] = {
      {"null twice then valid", {none, none, kValid}, 3, {"start", "success 7"}, 3},
      {"server code is not retried",
       {R"({"status_code":2004,"message":"gone","data":{}})"},
       3,
       {"start", "fail 2004 gone"},
       1},
      {"empty body", {""}, 2, {"start", "fail -2 net response returned empty response!"}, 2},
      {"unreadable body", {"{"}, 1, {"start", "fail 10005"}, 1},
      {"retry 0", {kValid}, 0, {"start", "fail 10002 Download error"}, 0},
      {"retry -1", {kValid}, -1, {"start", "fail 10002 Download error"}, 0},
      {"unusable payload keeps the last message",
       {R"({"message":"first"})", R"({"message":"second"})", R"({"message":"third"})"},
       3,
       {"start", "fail 10002 third"},
       3},
  };
  for (const Case& c : cases) {
    TaskRun run = RunTask(c.answers, c.retries);
    // The rest of this message comes from the JSON decoder, so only the code at the start of the
    // text is compared.
    if (std::string(c.name) == "unreadable body") {
      ASSERT_EQ(run.events.size(), 2u) << c.name;
      EXPECT_EQ(run.events[1].rfind("fail 10005 ", 0), 0u) << run.events[1];
    } else {
      EXPECT_EQ(run.events, c.events) << c.name;
    }
    EXPECT_EQ(run.calls, c.calls) << c.name;
    // The listener is dropped from the registry after a success as well as after each kind of
    // failure.
    EXPECT_FALSE(run.stillRegistered) << c.name;
  }
}

// Leaves the retry count to the base class; the scripted answer repeats, so the outcome does not
// depend on how many attempts that gives.
class ModifyTask : public BaseNetworkTask<model::net::ModfifyFavoriteResponse> {
 public:
  using BaseNetworkTask::BaseNetworkTask;

 protected:
  std::shared_ptr<model::net::ModfifyFavoriteResponse> parseResponse(
      const std::shared_ptr<Converter>&,
      const std::string& body) override {
    return model::json::decodeFromString<model::net::ModfifyFavoriteResponse>(body);
  }
  std::shared_ptr<NetRequest> buildRequest() override {
    return std::make_shared<NetRequest>("https://h/x");
  }
};

// A recorder for the favourite-change task's result type.
class ListRecorder : public listener::ILookHubBaseListener<model::StringListRef> {
 public:
  void onSuccess(model::StringListRef) override { events.push_back("success"); }
  void onFail(model::StringListRef, std::shared_ptr<ExceptionResult> failure) override {
    events.push_back("fail " + std::to_string(failure->get_errorCode()));
  }
  std::vector<std::string> events;
};

TEST(BaseNetworkTask, UsableEnvelopeWithoutPayloadFails) {
  auto manager = std::make_shared<listener::CallbackManager>();
  auto recorder = std::make_shared<ListRecorder>();
  manager->putLookHubBaseListener("1", recorder);
  auto executor = std::make_shared<ManualExecutor>();
  TaskManager tasks(executor);
  // The body {} parses, so this is not the 10005 of an unreadable body; the missing list is what
  // makes it 10002.
  tasks.commit(std::make_shared<ModifyTask>(
      std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{"{}"}),
      std::make_shared<bridge::jsonconverter::IJsonConverter>(), manager, "1"));
  executor->runAll();
  FlushMainLooper();
  EXPECT_EQ(recorder->events, std::vector<std::string>{"fail 10002"});
  EXPECT_FALSE(manager->get("1"));
}

TEST(BaseNetworkTask, AThrowingBuildRequestIsReported) {
  // The exception is thrown before the client is reached, hence 0 calls, yet the listener gets
  // start and then a failure with the exception's own text.
  TaskRun run = RunTask({kValid}, 1, true);
  EXPECT_EQ(run.events, (std::vector<std::string>{"start", "fail 10005 no host"}));
  EXPECT_EQ(run.calls, 0);
}

TEST(BaseNetworkTask, DeliveriesRunOnTheMainLooperAfterCommitReturned) {
  auto manager = std::make_shared<listener::CallbackManager>();
  auto recorder = std::make_shared<Recorder>();
  auto client = std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{kValid});
  manager->putLookHubBaseListener("5", recorder);
  auto executor = std::make_shared<ManualExecutor>();
  TaskManager tasks(executor);
  // Hold the main looper: the task runs here, on this thread, yet nothing is delivered
  // inside the call; the deliveries wait for the looper.
  std::promise<void> gate;
  // Shared because the posted lambda holds a copy and a plain future cannot be copied.
  std::shared_future<void> opened = gate.get_future().share();
  tessel::foundation::utils::Transmitter::getInstance().post([opened] { opened.wait(); });
  tasks.commit(std::make_shared<PanelListTask>(client, manager, "5", 1));
  executor->runAll();
  // The task has already finished here, so an empty list shows that start and success were both
  // posted, not called directly.
  EXPECT_TRUE(recorder->events().empty());
  // Must come before the flush, which would otherwise wait forever behind the held post.
  gate.set_value();
  const std::thread::id looper = FlushMainLooper();
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "success 7"}));
  for (const auto& thread : recorder->threads())
    EXPECT_EQ(thread, looper);
  // Tells the looper's thread from the one that ran the task; without it the loop above could pass
  // on direct calls.
  EXPECT_NE(looper, std::this_thread::get_id());
}

TEST(BaseNetworkTask, CancelBeforeStartReachesNoListener) {
  auto manager = std::make_shared<listener::CallbackManager>();
  auto recorder = std::make_shared<Recorder>();
  auto client = std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{kValid});
  manager->putLookHubBaseListener("3", recorder);
  auto executor = std::make_shared<ManualExecutor>();
  TaskManager tasks(executor);
  auto task = std::make_shared<PanelListTask>(client, manager, "3", 1);
  tasks.commit(task);
  // The runnable is queued but has not run. Cancelling removes the listener at once, and the later
  // run makes no request and posts nothing that reaches it.
  task->cancel();
  EXPECT_FALSE(manager->get("3"));
  executor->runAll();
  FlushMainLooper();
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(client->calls(), 0);
  // A task built without an id reports 0; this one is only asked for it and never runs.
  EXPECT_EQ(PanelListTask(client, manager, std::nullopt, 1).get_id(), "0");
}

TEST(TaskManager, DestroyCancelsTheRunningTasks) {
  auto manager = std::make_shared<listener::CallbackManager>();
  // The closed gate holds both requests, so both tasks are sure to be in the middle of their run
  // when destroy is called.
  auto client = std::make_shared<CountingClient>(
      std::vector<std::optional<std::string>>{std::nullopt, kValid}, true);
  auto executor = std::make_shared<ThreadPerTaskExecutor>();
  TaskManager tasks(executor);
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  manager->putLookHubBaseListener("a", first);
  manager->putLookHubBaseListener("b", second);
  tasks.commit(std::make_shared<PanelListTask>(client, manager, "a", 3));
  tasks.commit(std::make_shared<PanelListTask>(client, manager, "b", 3));
  // A task enters the running table before its run starts, so two held requests mean two entries.
  client->waitForCalls(2);
  // Lets both start events arrive while the listeners are still registered; after destroy they
  // could no longer be delivered.
  FlushMainLooper();
  EXPECT_EQ(tasks.runningCount(), 2);
  tasks.destroy();
  EXPECT_EQ(tasks.runningCount(), 0);
  EXPECT_FALSE(manager->get("a"));
  EXPECT_FALSE(manager->get("b"));
  // Opened only after the cancel, so each response comes back to a task that is already cancelled.
  client->open();
  executor->joinAll();
  // Both stop at their next attempt: one request each, no further one.
  EXPECT_EQ(client->calls(), 2);
  // The executor still takes work.
  std::promise<void> ran;
  // Having no id, this task has no listener, and the null onError is allowed because it is tested
  // before use. The gate is open by now, so the request is not held.
  tasks.commitWithHandlers(std::make_shared<PanelListTask>(client, manager, std::nullopt, 1),
                           nullptr, [&ran] { ran.set_value(); });
  // Waits for onComplete, which also keeps the promise alive until the callback has used it.
  ran.get_future().get();
  executor->joinAll();
  FlushMainLooper();
  // The cancelled task's result reached nobody: start is the only event, with no success, failure
  // or finally.
  EXPECT_EQ(first->events(), std::vector<std::string>{"start"});
}

// A task that runs out of memory: the error leaves commit's runnable, and the task no longer
// counts as running (destroy() does not cancel it).
TEST(TaskManager, AFatalErrorLeavesTheTaskAndEndsItsRun) {
  // Not a BaseTask, so commit calls neither onPreExecute nor onUncaught on it. The bad_alloc is
  // outside the Exception family and takes the catch-all branch, which removes the entry and
  // throws again.
  struct OutOfMemoryTask : tessel::foundation::concurrent::ITask {
    std::string get_id() const override { return "oom"; }
    void run() override { throw std::bad_alloc(); }
    void cancel() override { ++cancels; }
    int cancels = 0;
  };
  auto executor = std::make_shared<ManualExecutor>();
  TaskManager tasks(executor);
  auto task = std::make_shared<OutOfMemoryTask>();
  tasks.commit(task);
  // The manual executor runs on this thread, so the error thrown again comes straight out of
  // runAll.
  EXPECT_THROW(executor->runAll(), std::bad_alloc);
  EXPECT_EQ(tasks.runningCount(), 0);
  tasks.destroy();
  EXPECT_EQ(task->cancels, 0);
}

TEST(TaskFramework, SmallPieces) {
  // The key is the prefix and the plain decimal number, with the sign kept for negative ids.
  EXPECT_EQ(convertBusinessIdToKey(0), "biz_0");
  EXPECT_EQ(convertBusinessIdToKey(-1), "biz_-1");
  EffectTaskResult result(nullptr, nullptr);
  EXPECT_EQ(result.get_progress(), 0);
  // The setters return the object itself, so calls can be chained and the values read back from
  // it.
  EXPECT_EQ(result.setProgress(40).setTotalSize(99).get_totalSize(), 99);
  EXPECT_EQ(result.get_progress(), 40);
  // A builder given no executor supplies one of its own.
  EXPECT_TRUE(TaskManager::Builder().build()->get_executor());
}

}  // namespace
}  // namespace lookhub::task
