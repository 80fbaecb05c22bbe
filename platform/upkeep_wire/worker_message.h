// WorkerMessage: the fixed 4116-byte record that the update agent and the update worker
// exchange over their two message queues, with the command and event codes each side
// sends. Both programs include this header, so the layout is checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kWorkerTextSize = 4096;
constexpr size_t kWorkerQueueCapacity = 100;
constexpr uint32_t kPayloadNone = 0;
constexpr uint32_t kPayloadText = 8;

struct WorkerMessage {
  uint32_t destination_pid;
  uint32_t sender_pid;
  uint32_t code;
  uint32_t payload_kind;
  uint32_t payload_length;
  char text[kWorkerTextSize];
};

static_assert(sizeof(WorkerMessage) == 4116, "WorkerMessage crosses process boundaries");
static_assert(offsetof(WorkerMessage, destination_pid) == 0, "layout");
static_assert(offsetof(WorkerMessage, sender_pid) == 4, "layout");
static_assert(offsetof(WorkerMessage, code) == 8, "layout");
static_assert(offsetof(WorkerMessage, payload_kind) == 12, "layout");
static_assert(offsetof(WorkerMessage, payload_length) == 16, "layout");
static_assert(offsetof(WorkerMessage, text) == 20, "layout");

constexpr size_t kWorkerMessageSize = sizeof(WorkerMessage);

// Commands, agent to worker.
enum WorkerCommand : uint32_t {
  kCommandStartDownload = 2,
  kCommandStopDownload = 3,
  kCommandText = 4,
  kCommandInstall = 5,
  kCommandInstallNoRun = 6,
  kCommandInstallAndRun = 7,
  kCommandHeartbeat = 14,
  kCommandExitUpdate = 16,
};

// Events, worker to agent.
enum WorkerEvent : uint32_t {
  kEventDownloadProgress = 8,
  kEventDownloadResult = 9,
  kEventInstallProgress = 10,
  kEventInstallResult = 11,
  kEventRestart = 12,
  kEventReload = 13,
  kEventHeartbeat = 14,
  kEventLog = 15,
  kEventExit = 16,
  kEventUpdateError = 17,
  kEventHello = 18,
  kEventGone = 19,
};

// A zeroed message with the given addresses and code and no payload.
WorkerMessage MakeWorkerMessage(uint32_t destination_pid, uint32_t sender_pid, uint32_t code);
// Puts a text payload in: up to 4094 bytes go in whole with their NUL (length n + 1);
// longer texts are cut to 4095 bytes (length 4095).
void SetWorkerMessageText(WorkerMessage* message, const char* text, size_t length);
// The text area up to its first NUL, never beyond the 4096 bytes of the record.
std::string WorkerMessageText(const WorkerMessage& message);

// Digest of a regular file's whole content as 32 lower-case hex digits; empty when the
// file cannot be read.
std::string FileMd5Hex(const std::string& path);
