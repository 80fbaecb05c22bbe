// Tasks per second through girder::EventLoop in each post mode, beside a plain asio
// io_context doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/girder/event_loop.h"
#include "tests/support/median.h"

namespace {

constexpr int kTasks = 10000;

// Posts one batch of tasks through |post| and waits until the last has run.
template <typename PostFn>
void RunBatch(PostFn&& post) {
  std::atomic<int> counter{0};
  std::promise<void> done;
  for (int i = 0; i < kTasks; ++i) {
    post([&] {
      if (++counter == kTasks)
        done.set_value();
    });
  }
  done.get_future().wait();
}

// RunBatch's wall time in seconds.
template <typename PostFn>
double TimeBatch(PostFn&& post) {
  const auto start = std::chrono::steady_clock::now();
  RunBatch(std::forward<PostFn>(post));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer: a plain io_context run by one thread of its own.
class AsioWorker {
 public:
  AsioWorker() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~AsioWorker() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  template <typename F>
  void Post(F&& task) {
    asio::post(io_, std::forward<F>(task));
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

void BM_EventLoop(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  girder::EventLoop loop("bench", 1);
  for (auto _ : state)
    RunBatch([&](auto&& task) { loop.Post(std::move(task), mode); });
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.SetLabel(mode == girder::EventLoop::kDispatch ? "dispatch" : "strand");
}
BENCHMARK(BM_EventLoop)
    ->Arg(girder::EventLoop::kDispatch)
    ->Arg(girder::EventLoop::kStrand)
    ->UseRealTime();
// The same work per CPU second of the whole process (poster and worker): on a loaded machine
// the wall-clock rows above swing with the scheduler, this one much less.
BENCHMARK(BM_EventLoop)
    ->Name("BM_EventLoopCpu")
    ->Arg(girder::EventLoop::kDispatch)
    ->MeasureProcessCPUTime();

void BM_PlainAsio(benchmark::State& state) {
  AsioWorker asio_worker;
  for (auto _ : state)
    RunBatch([&](auto&& task) { asio_worker.Post(std::move(task)); });
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.SetLabel("plain asio post");
}
BENCHMARK(BM_PlainAsio)->UseRealTime();
BENCHMARK(BM_PlainAsio)->Name("BM_PlainAsioCpu")->MeasureProcessCPUTime();

// Keeps the calling thread, and every thread it starts while this lives, on the one CPU it
// is running on; the old mask comes back at the end.
class PinToThisCpu {
 public:
  PinToThisCpu() : saved_ok_(sched_getaffinity(0, sizeof(saved_), &saved_) == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
  }
  ~PinToThisCpu() {
    if (saved_ok_)
      sched_setaffinity(0, sizeof(saved_), &saved_);
  }

 private:
  cpu_set_t saved_;
  bool saved_ok_;
};

// Both peers in one loop: each iteration runs one batch through girder::EventLoop and one
// through a plain io_context, in alternating order; the row's `ratio` is the median of the
// per-iteration ratios (above 1: the loop is faster). Every repetition starts both worker
// threads afresh (in alternating order), and the aggregate rows give the median over
// repetitions.
// Where the scheduler places a worker decides more than either post path: a worker that
// stays busy beside the poster runs 3-4 M tasks/s, one that sleeps between tasks (each post
// then pays a wake-up) about 1 M/s, and a placement holds for the thread's life. So
// argument 1 pins the poster and both workers to one CPU: no wake-ups, the poster queues
// and the worker drains, and the row is the cost of posting and running a task. Argument 0
// leaves placement to the scheduler.
void BM_EventLoopVsAsio(benchmark::State& state) {
  std::unique_ptr<PinToThisCpu> pin;
  if (state.range(0))
    pin = std::make_unique<PinToThisCpu>();
  // The workers start in turns first and second, one repetition to the next, so neither
  // peer always gets the placement the scheduler gives a process's newest thread.
  static int repetition = 0;
  const bool asio_worker_first = repetition++ % 2 != 0;
  std::optional<AsioWorker> asio_worker;
  if (asio_worker_first)
    asio_worker.emplace();
  std::optional<girder::EventLoop> loop(std::in_place, "bench", 1);
  if (!asio_worker_first)
    asio_worker.emplace();
  auto through_loop = [&] { return TimeBatch([&](auto&& task) { loop->Post(std::move(task)); }); };
  auto through_asio = [&] {
    return TimeBatch([&](auto&& task) { asio_worker->Post(std::move(task)); });
  };
  std::vector<double> loop_times, asio_times, ratios;
  bool loop_first = true;
  for (auto _ : state) {
    double loop_s, asio_s;
    if (loop_first) {
      loop_s = through_loop();
      asio_s = through_asio();
    } else {
      asio_s = through_asio();
      loop_s = through_loop();
    }
    loop_first = !loop_first;
    loop_times.push_back(loop_s);
    asio_times.push_back(asio_s);
    ratios.push_back(asio_s / loop_s);
  }
  state.counters["loop_per_s"] = kTasks / testsupport::Median(loop_times);
  state.counters["asio_per_s"] = kTasks / testsupport::Median(asio_times);
  state.counters["ratio"] = testsupport::Median(ratios);
  state.SetItemsProcessed(state.iterations() * kTasks * 2);
  state.SetLabel(state.range(0) ? "one CPU" : "scheduler's placement");
}
BENCHMARK(BM_EventLoopVsAsio)
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
