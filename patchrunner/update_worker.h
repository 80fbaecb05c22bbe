// UpdateWorker: the worker's service loop. It greets the agent, sends a heartbeat every
// second, takes commands only from the process it serves, runs one download or install
// at a time on a job thread, and ends on the exit command or when the served process is
// gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "patchrunner/runner_options.h"

class RunnerChannel;
struct WorkerMessage;

namespace plat {
class ProcessWatch;
}

class UpdateWorker {
 public:
  // scripted: the script already said everything; only serve commands, send nothing.
  UpdateWorker(const RunnerOptions& options, RunnerChannel* channel, bool scripted);
  ~UpdateWorker();

  // Returns the exit status.
  int Run(plat::ProcessWatch* served);

  // Without a channel: download, check and install without starting the product.
  static int RunSilent(const RunnerOptions& options);

  // Where the package is kept: beside the worker's own program.
  static std::string PackagePath();

 private:
  void Handle(const WorkerMessage& message);
  bool StartJob(void (UpdateWorker::*job)(uint32_t), uint32_t command);
  void DownloadJob(uint32_t command);
  void InstallJob(uint32_t command);
  void StopJob();
  // Marks the job done, then sends its closing events, so a command that answers them
  // finds the worker free.
  struct Closing {
    uint32_t code;
    std::string text;
    bool has_text;
  };
  void FinishJob(const std::vector<Closing>& events);
  // Sends the closing events still undelivered, in order, as far as the agent's queue
  // takes them. Progress and heartbeats may be dropped when the queue is full (an agent
  // that is stopped, not gone, reads nothing), but a job's result must reach it: the
  // service loop tries again until the queue has room.
  void DeliverClosing();

  RunnerOptions options_;
  RunnerChannel* channel_;
  bool scripted_;
  std::thread job_;
  std::atomic<bool> job_running_{false};
  std::atomic<bool> cancel_{false};
  std::mutex closing_mutex_;
  std::deque<Closing> undelivered_;  // oldest first
};
