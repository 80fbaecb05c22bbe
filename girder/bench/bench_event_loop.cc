// Tasks per second through girder::EventLoop in each post mode, beside a plain asio
// io_context doing the same work in the same run.
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "girder/event_loop.h"

namespace {

constexpr int kTasks = 10000;

void BM_EventLoop(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  girder::EventLoop loop("bench", 1);
  for (auto _ : state) {
    std::atomic<int> counter{0};
    std::promise<void> done;
    for (int i = 0; i < kTasks; ++i) {
      loop.Post(
          [&] {
            if (++counter == kTasks)
              done.set_value();
          },
          mode);
    }
    done.get_future().wait();
  }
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
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread worker([&] { io.run(); });
  for (auto _ : state) {
    std::atomic<int> counter{0};
    std::promise<void> done;
    for (int i = 0; i < kTasks; ++i) {
      asio::post(io, [&] {
        if (++counter == kTasks)
          done.set_value();
      });
    }
    done.get_future().wait();
  }
  guard.reset();
  io.stop();
  worker.join();
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.SetLabel("plain asio post");
}
BENCHMARK(BM_PlainAsio)->UseRealTime();
BENCHMARK(BM_PlainAsio)->Name("BM_PlainAsioCpu")->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
