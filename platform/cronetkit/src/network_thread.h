// The engine's one network thread: a libcurl multi handle driven by curl_multi_poll, and a
// queue of commands that any thread may post (each wakes the poll). Transfers are easy
// handles whose CURLOPT_PRIVATE points at their owner; a finished transfer is removed from
// the multi handle and reported to its owner on this thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cronetkit {

class TransferOwner {
 public:
  virtual ~TransferOwner() = default;
  // Network thread: the transfer of |easy| has ended with |result| and left the multi handle.
  virtual void OnTransferDone(CURL* easy, CURLcode result) = 0;
};

class NetworkThread {
 public:
  NetworkThread();
  ~NetworkThread();  // runs the commands still queued, then joins
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // Any thread. False (the command is dropped) once the thread is stopping.
  bool Post(std::function<void()> command);
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Network thread only.
  bool AddTransfer(CURL* easy, TransferOwner* owner);
  void RemoveTransfer(CURL* easy);
  // Runs |task| once the current pass over the transfers has ended, before the thread
  // sleeps: what the pass's chunks gathered is handed on in one piece.
  void AtPassEnd(std::function<void()> task);

 private:
  void Run();
  void RunCommands();
  void RunPassEnd();

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;
  std::vector<std::function<void()>> pass_end_;  // network thread only
  bool stopping_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// curl_global_init once per process.
void EnsureCurlGlobalInit();

}  // namespace cronetkit
