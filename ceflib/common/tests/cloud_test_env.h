// Shared set-up of the cloud tests: a temporary HOME and program folder with config.json,
// and a requester wrapper that counts finished requests so tests wait for completions.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ceflib/common/config.h"
#include "ceflib/common/util/url_requester.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace cloudtest {

inline testsupport::Reply MakeReply(int status, const std::string& body) {
  testsupport::Reply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

class CloudEnv {
 public:
  CloudEnv() {
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    WriteConfig("{}");
  }
  void WriteConfig(const std::string& text) {
    program_.WriteFile("config.json", text);
    util::LoadConfig(true);
  }
  const testsupport::TempHome& home() const { return home_; }
  const testsupport::TempDir& program() const { return program_; }

 private:
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
};

// Polls |done| every 5 ms for up to |timeout_ms|.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Forwards to a girder requester and counts the completions that have run.
class CountingRequester : public util::UrlRequester {
 public:
  CountingRequester() : inner_(util::MakeGirderUrlRequester()) {}
  void Get(const std::string& url,
           const util::UrlHeaders& headers,
           UrlRequestCompletion done) override {
    inner_->Get(url, headers, Wrap(std::move(done)));
  }
  void Post(const std::string& url,
            const std::string& body,
            const util::UrlHeaders& headers,
            UrlRequestCompletion done) override {
    inner_->Post(url, body, headers, Wrap(std::move(done)));
  }
  int completed() const { return completed_.load(); }
  bool WaitCompleted(int n) {
    return WaitFor([&] { return completed_.load() >= n; });
  }

 private:
  UrlRequestCompletion Wrap(UrlRequestCompletion done) {
    return [this, done](int32_t error, const std::string& body) {
      if (done)
        done(error, body);
      completed_++;
    };
  }
  std::shared_ptr<util::UrlRequester> inner_;
  std::atomic<int> completed_{0};
};

// Installs a requester for the scope of a test.
class ScopedRequester {
 public:
  explicit ScopedRequester(std::shared_ptr<util::UrlRequester> r) { util::SetUrlRequester(r); }
  ~ScopedRequester() { util::SetUrlRequester(nullptr); }
};

}  // namespace cloudtest
