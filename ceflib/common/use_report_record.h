// UseReportRecord: one message of the usage-report queue, sent by the child processes
// (pagehost, extension) and read by the browser's usage report. 4116 bytes, little-endian,
// packed: five 32-bit fields, then a NUL-ended JSON text in a 4096-byte field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace comm {

struct UseReportRecord {
  uint32_t destination_pid;
  uint32_t sender_pid;
  uint32_t code;            // 20: usage report
  uint32_t payload_kind;    // 8: text
  uint32_t payload_length;  // bytes of text with its NUL, at most 4095
  char payload[4096];
};

static_assert(sizeof(UseReportRecord) == 4116, "usage record size");
static_assert(offsetof(UseReportRecord, sender_pid) == 4, "usage record layout");
static_assert(offsetof(UseReportRecord, code) == 8, "usage record layout");
static_assert(offsetof(UseReportRecord, payload_kind) == 12, "usage record layout");
static_assert(offsetof(UseReportRecord, payload_length) == 16, "usage record layout");
static_assert(offsetof(UseReportRecord, payload) == 20, "usage record layout");

constexpr uint32_t kUseReportMaxMessages = 100;

// "send_" + main process id + "_" + process GUID: the queue the browser creates and its
// children open.
inline std::string UseReportQueueName(uint32_t main_pid, const std::string& guid) {
  return "send_" + std::to_string(main_pid) + "_" + guid;
}

}  // namespace comm
