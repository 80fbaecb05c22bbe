/*
 * Drives libcurl transfers on one thread while other threads hand it work. Post queues a command
 * under the mutex and wakes the poll; each pass of Run then executes the queued commands, performs
 * the transfers, reports the finished ones to their owners and runs the pass-end tasks. The
 * pass-end list has no lock, so its tasks must be added on that thread, as transfers must.
 */
#include "network_thread.h"

#include <utility>

namespace cronetkit {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NetworkThread::NetworkThread() {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { Run(); });
}

NetworkThread::~NetworkThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock and before |stop_|, so no command can slip in behind the final
    // RunCommands.
    stopping_ = true;
  }
  stop_ = true;
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

bool NetworkThread::Post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_);
  return true;
}

bool NetworkThread::AddTransfer(CURL* easy, TransferOwner* owner) {
  curl_easy_setopt(easy, CURLOPT_PRIVATE, owner);
  return curl_multi_add_handle(multi_, easy) == CURLM_OK;
}

void NetworkThread::RemoveTransfer(CURL* easy) {
  curl_multi_remove_handle(multi_, easy);
}

void NetworkThread::AtPassEnd(std::function<void()> task) {
  pass_end_.push_back(std::move(task));
}

void NetworkThread::RunPassEnd() {
  // A task may schedule another.
  while (!pass_end_.empty()) {
    std::vector<std::function<void()>> tasks;
    tasks.swap(pass_end_);
    for (auto& task : tasks)
      task();
  }
}

void NetworkThread::RunCommands() {
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Commands run without the lock, since one may call Post itself.
    commands.swap(commands_);
  }
  for (auto& command : commands)
    command();
}

void NetworkThread::Run() {
  while (!stop_) {
    RunCommands();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE)
        continue;
      // Handle and result are read out first: removing the handle invalidates |msg|.
      CURL* easy = msg->easy_handle;
      const CURLcode result = msg->data.result;
      TransferOwner* owner = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
      curl_multi_remove_handle(multi_, easy);
      if (owner)
        owner->OnTransferDone(easy, result);
    }
    RunPassEnd();
    // Commands posted while performing are picked up at once; otherwise sleep until the
    // sockets or a wake-up call for us.
    bool pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending = !commands_.empty();
    }
    if (!pending && !stop_)
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  RunCommands();
  RunPassEnd();
}

}  // namespace cronetkit
