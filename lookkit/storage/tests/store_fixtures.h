// What the effect store, model store and download tests share: configurations over a
// temporary effect folder, effects laid out as the fetch lays them out, a host unzipper and
// a monitor that count their calls, and a log sink that keeps the lines (or runs out of
// memory on the ones chosen).
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/file_unzipper.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace lookhub::storetest {

inline std::shared_ptr<EffectConfig> MakeConfig(
    const std::string& effectDir,
    std::optional<std::string> region = std::nullopt,
    std::shared_ptr<std::vector<std::string>> drafts = nullptr,
    std::shared_ptr<monitor::IMonitorReport> monitor = nullptr) {
  EffectConfig::Builder builder;
  builder.effectDir(effectDir).region(std::move(region)).draftList(std::move(drafts));
  builder.appID("app").accessKey("key").monitorReport(std::move(monitor));
  return builder.build();
}

// An effect with the fetch's layout: folder/id.zip and folder/id.
inline std::shared_ptr<model::Effect> MakeEffect(const std::string& folder,
                                                 const std::string& id,
                                                 const std::string& effectId,
                                                 std::optional<std::string> md5 = std::nullopt) {
  auto effect = std::make_shared<model::Effect>();
  effect->set_id(id);
  effect->set_effect_id(effectId);
  effect->set_name("fx" + id);
  effect->set_zipPath(folder + "/" + id + ".zip");
  effect->set_unzipPath(folder + "/" + id);
  effect->set_file_url(std::make_shared<model::UrlModel>(
      std::make_shared<std::vector<std::string>>(), std::move(md5)));
  return effect;
}

inline std::string Md5(const std::string& bytes) {
  return tessel::foundation::encryption::MD5::hexOf(bytes);
}

inline std::shared_ptr<tessel::foundation::io::file::FileInputStream> OpenFile(
    const std::string& path) {
  return tessel::foundation::io::file::FileManager::getInstance().openFileInputStream(path);
}

// The names in a folder, sorted, without `skip`.
inline std::vector<std::string> Listing(const std::string& folder, const std::string& skip = "") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != skip)
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of an archive of `entries`, made in `dir`.
inline std::string ZipBytes(const testsupport::TempDir& dir, const std::vector<ZipEntry>& entries) {
  const std::string path = dir.Path("made.zip");
  if (!WriteZip(path, entries))
    return "";
  std::string bytes = testsupport::ReadFile(path);
  tessel::foundation::io::file::FileManager::getInstance().remove(path);
  return bytes;
}

class CountingUnzipper : public bridge::IFileUnzipper {
 public:
  explicit CountingUnzipper(int32_t answer) : answer_(answer) {}
  int32_t unZip(const std::string& zipPath, const std::string& destination) override {
    calls.emplace_back(zipPath, destination);
    if (answer_ == 0)
      tessel::foundation::io::file::FileManager::getInstance().unzip(zipPath, destination);
    return answer_;
  }
  std::vector<std::pair<std::string, std::string>> calls;

 private:
  int32_t answer_;
};

class RecordingMonitor : public monitor::IMonitorReport {
 public:
  struct Event {
    std::string service;
    int32_t status;
    monitor::MonitorFields fields;
  };
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<monitor::MonitorFields>& fields) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back({service, status, fields ? *fields : monitor::MonitorFields()});
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// Keeps every line ("D tag message" or "E tag message") while installed.
class RecordingLog : public tessel::foundation::logger::ILogger {
 public:
  bool get_enabled() override { return true; }
  void set_enabled(bool) override {}
  void logDebug(const std::string& tag, const std::string& message) override {
    std::string line = "D " + tag + " " + message;
    if (RunsOutOfMemoryOn(line))
      throw std::bad_alloc();
    Add(std::move(line));
  }
  // From now on a debug line that holds `marker` runs out of memory (std::bad_alloc) instead
  // of being kept: for code that must let that pass.
  void RunOutOfMemoryOn(std::string marker) {
    std::lock_guard<std::mutex> hold(mutex_);
    outOfMemoryMarker_ = std::move(marker);
  }
  void logError(const std::string& tag,
                const std::string& message,
                const std::exception&) override {
    Add("E " + tag + " " + message);
  }
  void logError(const std::string& tag, const std::string& message) override {
    Add("E " + tag + " " + message);
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(std::move(line));
  }
  bool RunsOutOfMemoryOn(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    return outOfMemoryMarker_ && line.find(*outOfMemoryMarker_) != std::string::npos;
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::optional<std::string> outOfMemoryMarker_;
};

// Installs a RecordingLog for the scope and puts the previous sink back.
class ScopedLog {
 public:
  ScopedLog()
      : log_(std::make_shared<RecordingLog>()),
        previous_(tessel::foundation::logger::Logger::getLogger()) {
    tessel::foundation::logger::Logger::setLogger(log_);
  }
  ~ScopedLog() { tessel::foundation::logger::Logger::setLogger(previous_); }
  RecordingLog& operator*() { return *log_; }
  RecordingLog* operator->() { return log_.get(); }

 private:
  std::shared_ptr<RecordingLog> log_;
  std::shared_ptr<tessel::foundation::logger::ILogger> previous_;
};

}  // namespace lookhub::storetest
