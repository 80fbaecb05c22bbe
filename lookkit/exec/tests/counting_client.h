// A network client for the task tests: answers from a script and counts the requests.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/network_client.h"
#include "lookkit/exec/writable_byte_read_stream.h"

namespace lookhub::task {

// Answers from a script: no text gives no response; the last answer repeats. Counts calls;
// may hold each call until released.
class CountingClient : public bridge::network::INetworkClient {
 public:
  // Needs at least one answer, since the index below is bounded by the size minus one.
  explicit CountingClient(std::vector<std::optional<std::string>> answers, bool gated = false)
      : answers_(std::move(answers)), gated_(gated) {}

  std::shared_ptr<bridge::network::NetResponse> fetchFromNetwork(
      const bridge::network::NetRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The call is counted and its URL stored before the gate, so a test can wait for requests that
    // are still held.
    ++calls_;
    urls_.push_back(request.get_url());
    entered_.notify_all();
    // Waiting gives up the mutex, so several calls can be held together while a test reads the
    // counters or opens the gate.
    opened_.wait(lock, [&] { return !gated_; });
    // The index uses the count after the wait. With two answers, a third call takes min(2, 1) = 1,
    // the last one; two held calls released together both see a count of 2 and take index 1.
    const std::optional<std::string> answer =
        answers_[std::min(static_cast<size_t>(calls_ - 1), answers_.size() - 1)];
    if (!answer)
      return nullptr;
    // Empty text still makes a response, with length 0, unlike an absent answer.
    auto buffer = std::make_shared<tessel::foundation::io::file::ByteArrayOutputStream>();
    buffer->write(reinterpret_cast<const uint8_t*>(answer->data()), answer->size(), 0,
                  static_cast<int32_t>(answer->size()));
    return std::make_shared<bridge::network::NetResponse>(
        static_cast<int64_t>(answer->size()), 200, std::make_shared<WritableByteReadStream>(buffer),
        std::nullopt);
  }
  std::vector<std::string> urls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Blocks with no time limit until the count is reached.
  void waitForCalls(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_.wait(lock, [&] { return calls_ >= count; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_ = false;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable entered_, opened_;
  std::vector<std::optional<std::string>> answers_;
  bool gated_;
  std::vector<std::string> urls_;
  int calls_ = 0;
};

}  // namespace lookhub::task
