// NetSpeedTest: the download speed test. It fetches the configured large file
// ("speed_test_url") into the "net_speed_test" folder under the download folder and reports
// running figures (MiB per second) to its receiver: a report at least every two seconds
// and at completion with done = false, and always a final one with done = true. A test is
// stopped a little after twenty seconds.
//
// Tests run one at a time: a request from another receiver while one runs waits its turn
// and is then run and answered; a repeated request from the receiver of the running test is
// refused. The receiver is held by a strong reference for the length of its test.
//
// Threads: TestDownloadSpeed runs the whole test on the calling thread; reports arrive on
// that thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pagehost/net/net_state_change_callback.h"

class NetSpeedTest {
 public:
  struct Timing {
    int64_t report_interval_ms = 2000;  // a report once more than this has passed
    int64_t limit_ms = 20000;           // the transfer is stopped once more than this has passed
  };

  // The process's speed test, created on first use.
  static NetSpeedTest& Instance();

  NetSpeedTest();
  explicit NetSpeedTest(Timing timing);

  // The file to fetch; when none is set, the configured "speed_test_url".
  void SetUrl(const std::string& url);
  // The folder the test's own folder is made in (UTF-8, ending with "/"); by default the
  // client's download folder.
  void SetDownloadDir(const std::string& folder);

  // Runs one test for the receiver; false at once for no receiver or for the receiver of
  // the running test, true after a test.
  bool TestDownloadSpeed(const std::shared_ptr<NetStateChangeCallback>& receiver);

 private:
  struct Figures {
    double last_bytes = 0;
    double max = 0;
    double min = 0;
    bool measured = false;  // an interval speed has been taken into max and min
    double average = 0;
    int64_t last_report_ms = 0;
    int64_t start_ms = 0;
  };

  int OnProgress(Figures& figures, NetStateChangeCallback& receiver, double total, double now);
  static void Report(NetStateChangeCallback& receiver, const Figures& figures, bool done);
  std::string TestFolder();

  const Timing timing_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool busy_ = false;
  std::shared_ptr<NetStateChangeCallback> receiver_;
  std::string url_;
  std::string download_dir_;
};
