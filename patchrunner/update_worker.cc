/*
 * Serves one process over the channel while at most one download or install job runs on a second
 * thread. Run takes commands, and Handle starts jobs or sets cancel_. Jobs send progress directly
 * but pass their final events through FinishJob to undelivered_, which the service loop keeps
 * retrying. RunSilent does both steps in a row with neither channel nor thread.
 */
#include "patchrunner/update_worker.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>

#include "base/common/json_escape.h"
#include "base/common/text.h"
#include "base/os/process_watch.h"
#include "base/os/program_dir.h"
#include "patchrunner/package_download.h"
#include "patchrunner/package_install.h"
#include "patchrunner/runner_channel.h"
#include "platform/upkeep_wire/worker_message.h"

namespace {

// Bounds how long an idle loop takes to notice that the served process is gone, to retry closing
// events and to send a heartbeat.
constexpr int kReceiveWaitMs = 100;
constexpr auto kHeartbeatInterval = std::chrono::seconds(1);

// A JSON object whose members are all strings, in the given order.
std::string JsonOfStrings(std::initializer_list<std::pair<const char*, std::string>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // More than the opening brace means a member is already there, so a comma is due.
    if (out.size() > 1)
      out += ",";
    plat::AppendJsonString(out, key);
    out += ":";
    plat::AppendJsonString(out, value);
  }
  return out + "}";
}

}  // namespace

UpdateWorker::UpdateWorker(const RunnerOptions& options, RunnerChannel* channel, bool scripted)
    : options_(options), channel_(channel), scripted_(scripted) {}

UpdateWorker::~UpdateWorker() {
  // Destroying a std::thread that is still joinable ends the program, and the job uses this
  // object's members.
  StopJob();
}

// Downloads and installs share this one path, so an install works on what an earlier download
// command left there.
std::string UpdateWorker::PackagePath() {
  return plat::ProgramDir() + "/package.zip";
}

int UpdateWorker::Run(plat::ProcessWatch* served) {
  const uint32_t own_pid = static_cast<uint32_t>(getpid());
  if (!scripted_)
    channel_->SendEvent(kEventHello, nullptr);
  auto next_heartbeat = std::chrono::steady_clock::now() + kHeartbeatInterval;
  while (true) {
    if (!served->IsRunning())
      break;
    WorkerMessage message;
    size_t size = 0;
    // Records of another size, from another sender or for another pid are taken off the queue and
    // dropped.
    if (channel_->Receive(&message, &size, kReceiveWaitMs) && size == sizeof(message) &&
        message.sender_pid == options_.pid && message.destination_pid == own_pid) {
      if (message.code == kCommandExitUpdate)
        break;
      if (!scripted_)
        Handle(message);
    }
    DeliverClosing();
    if (!scripted_ && std::chrono::steady_clock::now() >= next_heartbeat) {
      channel_->SendEvent(kEventHeartbeat, nullptr);
      // Adding the interval to the planned time, not to the current one, keeps late passes from
      // slowing the average rate.
      next_heartbeat += kHeartbeatInterval;
    }
  }
  // The order matters: joining the job lets it queue its closing events, these get one more try,
  // and the gone event comes last.
  StopJob();
  DeliverClosing();
  if (!scripted_)
    channel_->SendEvent(kEventGone, nullptr);
  return 0;
}

void UpdateWorker::Handle(const WorkerMessage& message) {
  switch (message.code) {
    case kCommandStartDownload:
      if (!StartJob(&UpdateWorker::DownloadJob, message.code))
        channel_->SendEvent(kEventLog, "download refused: another job is running");
      break;
    case kCommandStopDownload:
      // This only raises the flag. The download job sees it and still sends its own result; an
      // install is not given the flag and runs to its end.
      cancel_ = true;
      break;
    case kCommandText:
      channel_->SendEvent(kEventLog, "command text: " + (message.payload_kind == kPayloadText
                                                             ? WorkerMessageText(message)
                                                             : std::string()));
      break;
    case kCommandInstall:
    case kCommandInstallNoRun:
    case kCommandInstallAndRun:
      // A refused install is answered with a result event, just like one that failed, whereas a
      // refused download only gets a log line.
      if (!StartJob(&UpdateWorker::InstallJob, message.code)) {
        channel_->SendEvent(
            kEventInstallResult,
            JsonOfStrings({{"result", "FAILED"}, {"msg", "another job is running"}}));
      }
      break;
    default:
      break;
  }
}

bool UpdateWorker::StartJob(void (UpdateWorker::*job)(uint32_t), uint32_t command) {
  if (job_running_)
    return false;
  // A finished job leaves its thread joinable, and assigning a new thread over it would end the
  // program. The wait is short, since job_running_ is already false.
  if (job_.joinable())
    job_.join();
  // Without this reset, an earlier stop command would cancel the new job at once.
  cancel_ = false;
  job_running_ = true;
  job_ = std::thread([this, job, command] { (this->*job)(command); });
  return true;
}

void UpdateWorker::StopJob() {
  cancel_ = true;
  if (job_.joinable())
    job_.join();
}

void UpdateWorker::FinishJob(const std::vector<Closing>& events) {
  // Cleared before the result goes out, so an agent that answers a download result with an install
  // command at once is not refused.
  job_running_ = false;
  {
    std::lock_guard<std::mutex> lock(closing_mutex_);
    undelivered_.insert(undelivered_.end(), events.begin(), events.end());
  }
  DeliverClosing();
}

// Both the job thread and the service loop come here. The lock, held across sending, keeps the
// events in order and stops one from being sent twice.
void UpdateWorker::DeliverClosing() {
  std::lock_guard<std::mutex> lock(closing_mutex_);
  while (!undelivered_.empty()) {
    const Closing& event = undelivered_.front();
    if (!channel_->SendEvent(event.code, event.has_text ? event.text.c_str() : nullptr))
      return;  // the queue is full: the service loop tries again
    // An event leaves the list only after the channel has taken it.
    undelivered_.pop_front();
  }
}

void UpdateWorker::DownloadJob(uint32_t) {
  RemoveDownloadLeftovers(PackagePath());
  DownloadOutcome outcome =
      DownloadPackage(options_.download_url, options_.download_md5, PackagePath(), cancel_,
                      [this](int64_t total, int64_t now, int64_t speed) {
                        // Progress does not go through undelivered_: when the queue is full, that
                        // report is simply lost.
                        channel_->SendEvent(kEventDownloadProgress,
                                            JsonOfStrings({{"total", std::to_string(total)},
                                                           {"now", std::to_string(now)},
                                                           {"speed", std::to_string(speed)}}));
                      });
  FinishJob({{kEventDownloadResult,
              JsonOfStrings({{"result", outcome.result}, {"msg", outcome.msg}}), true}});
}

void UpdateWorker::InstallJob(uint32_t command) {
  RemoveInstallLeftovers(options_.exe_path);
  InstallOutcome outcome;
  const std::string package = PackagePath();
  // Only a package that still matches the service's digest is unpacked.
  if (FileMd5Hex(package) != plat::Lower(options_.download_md5)) {
    outcome.msg = "no verified package";
  } else {
    outcome = InstallPackage(package, options_.exe_path, [this](int step) {
      channel_->SendEvent(kEventInstallProgress, JsonOfStrings({{"step", std::to_string(step)}}));
    });
  }
  std::vector<Closing> events = {
      {kEventInstallResult,
       JsonOfStrings({{"result", outcome.ok ? "SUCCESS" : "FAILED"}, {"msg", outcome.msg}}), true}};
  // The follow-up event is queued behind the result. A failed install, or kCommandInstallNoRun,
  // sends the result alone.
  if (outcome.ok && command == kCommandInstallAndRun)
    events.push_back({kEventRestart, "", false});
  else if (outcome.ok && command == kCommandInstall)
    events.push_back({kEventExit, "", false});
  FinishJob(events);
}

// The return value is the only report: 0 when both steps succeed, 1 when either fails. Nothing can
// cancel this download, as no one else holds the flag.
int UpdateWorker::RunSilent(const RunnerOptions& options) {
  std::atomic<bool> never{false};
  DownloadOutcome outcome = DownloadPackage(options.download_url, options.download_md5,
                                            PackagePath(), never, [](int64_t, int64_t, int64_t) {});
  if (outcome.result != "SUCCESS")
    return 1;
  InstallOutcome installed = InstallPackage(PackagePath(), options.exe_path, [](int) {});
  return installed.ok ? 0 : 1;
}
