// Logger: every diagnostic line of lookkit goes through here. Tags get the platform prefix
// ("LHVN.-" + component) and the line goes to the current sink: standard output until the
// host installs its own. Debug lines are dropped while the sink is disabled; error lines
// always go out.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "lookkit/foundation/concurrent/shared_reference.h"

namespace tessel::foundation::logger {

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual bool get_enabled() = 0;
  virtual void set_enabled(bool enabled) = 0;
  virtual void logDebug(const std::string& tag, const std::string& message) = 0;
  virtual void logError(const std::string& tag,
                        const std::string& message,
                        const std::exception& exception) = 0;
  virtual void logError(const std::string& tag, const std::string& message) = 0;
};

// The built-in sink: one line "tag : message" on standard output.
class PlatformLogger : public ILogger {
 public:
  bool get_enabled() override { return enabled_.load(); }
  void set_enabled(bool enabled) override { enabled_.store(enabled); }
  void logDebug(const std::string& tag, const std::string& message) override;
  void logError(const std::string& tag,
                const std::string& message,
                const std::exception& exception) override;
  void logError(const std::string& tag, const std::string& message) override;

 private:
  std::atomic<bool> enabled_{true};
};

class Logger {
 public:
  static void d(const std::string& tag, const std::string& message);
  static void e(const std::string& tag,
                const std::string& message,
                const std::exception* exception = nullptr);
  // Replaces the sink for every thread.
  static void setLogger(std::shared_ptr<ILogger> sink);
  static std::shared_ptr<ILogger> getLogger();

 private:
  Logger();
  static Logger& instance();

  concurrent::SharedReference<std::shared_ptr<ILogger>> sink_;
};

// The prefix, "-", then the component tag.
std::string getTagWithSDK(const std::string& tag);

}  // namespace tessel::foundation::logger
