/*
 * Connects the worker to the agent's two existing message queues, one for each direction. Events
 * go out as fixed-size records stamped with both pids; commands come in with a time limit and are
 * optionally logged as JSON lines. Open must succeed first: until then sending and receiving just
 * return false. Exceptions from the queues also become false.
 */
#include "patchrunner/runner_channel.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "base/common/json_escape.h"

namespace bip = boost::interprocess;

RunnerChannel::RunnerChannel(uint32_t agent_pid, uint32_t own_pid)
    : agent_pid_(agent_pid), own_pid_(own_pid) {
  if (const char* log = std::getenv("PATCHRUNNER_COMMAND_LOG"))
    command_log_ = log;
}

RunnerChannel::~RunnerChannel() = default;

bool RunnerChannel::Open(const std::string& identity) {
  try {
    // The suffixes are named from the agent's side: what it sends is received here.
    receive_ = std::make_unique<bip::message_queue>(bip::open_only, (identity + "_send").c_str());
    send_ = std::make_unique<bip::message_queue>(bip::open_only, (identity + "_recv").c_str());
  } catch (const std::exception&) {
    receive_.reset();
    send_.reset();
    return false;
  }
  // A queue with smaller messages could not carry a whole record, so both are dropped and the
  // channel stays closed.
  if (receive_->get_max_msg_size() < kWorkerMessageSize ||
      send_->get_max_msg_size() < kWorkerMessageSize) {
    receive_.reset();
    send_.reset();
    return false;
  }
  return true;
}

bool RunnerChannel::SendEvent(uint32_t code, const char* text) {
  WorkerMessage message = MakeWorkerMessage(agent_pid_, own_pid_, code);
  if (text)
    SetWorkerMessageText(&message, text, std::strlen(text));
  return SendRaw(message, sizeof(message));
}

// A size below the full record sends only its first bytes; a larger one is cut to the record. A
// full queue gives false at once instead of waiting for room.
bool RunnerChannel::SendRaw(const WorkerMessage& message, size_t size) {
  if (!send_)
    return false;
  if (size > sizeof(message))
    size = sizeof(message);
  try {
    return send_->try_send(&message, size, 0);
  } catch (const std::exception&) {
    return false;
  }
}

// False covers a timeout, a closed channel and a queue error alike, and leaves *size untouched. A
// short record fills only the first bytes of *message; the rest keeps what the caller put there.
bool RunnerChannel::Receive(WorkerMessage* message, size_t* size, int timeout_ms) {
  if (!receive_)
    return false;
  unsigned int priority = 0;
  size_t received = 0;
  try {
    // timed_receive takes an absolute UTC time, not a duration.
    auto deadline = boost::posix_time::microsec_clock::universal_time() +
                    boost::posix_time::milliseconds(timeout_ms);
    if (!receive_->timed_receive(message, sizeof(*message), received, priority, deadline))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  *size = received;
  LogCommand(*message, received);
  return true;
}

// Payloads of another kind than text are logged with an empty "text". The file is opened for
// appending at each call, so a log deleted between two commands is created again.
void RunnerChannel::LogCommand(const WorkerMessage& message, size_t size) {
  if (command_log_.empty())
    return;
  std::string line = "{\"size\":" + std::to_string(size) +
                     ",\"dest\":" + std::to_string(message.destination_pid) +
                     ",\"sender\":" + std::to_string(message.sender_pid) +
                     ",\"code\":" + std::to_string(message.code) +
                     ",\"kind\":" + std::to_string(message.payload_kind) +
                     ",\"length\":" + std::to_string(message.payload_length) + ",\"text\":";
  plat::AppendJsonString(
      line, message.payload_kind == kPayloadText ? WorkerMessageText(message) : std::string());
  line += "}\n";
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::ofstream out(command_log_, std::ios::app | std::ios::binary);
  out << line;
}
