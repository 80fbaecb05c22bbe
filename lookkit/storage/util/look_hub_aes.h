// LookHubAES: the platform's own string cipher for protected texts. AES-128 in CBC mode with
// PKCS#7 padding and standard Base64 text; the key, which is also the initialisation vector,
// is derived from the platform version on first use (the middle 16 digits of the upper-case
// MD5 of the version and a fixed text of ours), so texts encrypted under another key, such as
// the effect service's, do not decrypt here. A failed decryption is logged and reported to
// the monitor handed over, if any, as "lookhub_decrypt_fail".
//
// Threads: any thread. The key is built once, under the object's lock; a failed build (no
// platform version yet) is tried again on the next use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/concurrent/shared_reference.h"

namespace lookhub::util {

class LookHubAES {
 public:
  using MonitorRef =
      tessel::foundation::concurrent::SharedReference<std::shared_ptr<monitor::IMonitorReport>>;

  // The process-wide encryptor, created on first use.
  static LookHubAES& getInstance();
  LookHubAES();
  LookHubAES(const LookHubAES&) = delete;
  LookHubAES& operator=(const LookHubAES&) = delete;

  // Absent in, absent out; any failure gives absent after an error line.
  std::optional<std::string> encrypt(const std::optional<std::string>& text);
  // Absent in, absent out; a blank text gives "" without needing the key. A failure (no key,
  // bad Base64, not whole blocks, bad padding) gives absent, logs and reports.
  // Neither call treats running out of memory as a failure: std::bad_alloc leaves the call.
  std::optional<std::string> decrypt(const std::optional<std::string>& text);

  std::optional<std::string> get_platformVersion() const;
  void set_platformVersion(const std::optional<std::string>& version);
  MonitorRef& get_iMonitorReport() { return monitor_; }

 private:
  std::vector<uint8_t> get_key();
  void reportDecryptFailure(const std::string& content, const std::optional<std::string>& error);

  mutable std::mutex lock_;
  std::optional<std::string> platformVersion_;
  std::optional<std::vector<uint8_t>> key_;
  MonitorRef monitor_;
};

}  // namespace lookhub::util
