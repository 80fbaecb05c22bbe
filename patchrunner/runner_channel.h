// The worker's end of the message channel: it opens (never creates) the agent's two
// queues, sends events on "<identity>_recv" and takes commands from "<identity>_send".
// Every command taken can be appended to a log file for tests (PATCHRUNNER_COMMAND_LOG).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/interprocess/interprocess_fwd.hpp>

#include "platform/upkeep_wire/worker_message.h"

class RunnerChannel {
 public:
  RunnerChannel(uint32_t agent_pid, uint32_t own_pid);
  ~RunnerChannel();

  // False when either queue cannot be opened.
  bool Open(const std::string& identity);
  bool IsOpen() const { return send_ != nullptr; }

  // An event to the agent, with or without text; never waits. False (the event dropped)
  // when the queue is full or the channel is not open.
  bool SendEvent(uint32_t code, const char* text);
  bool SendEvent(uint32_t code, const std::string& text) { return SendEvent(code, text.c_str()); }
  // A raw record, of `size` bytes (at most the record's size), for scripted tests.
  bool SendRaw(const WorkerMessage& message, size_t size);

  // Waits up to timeout_ms for one command; false when none came. The size received is
  // returned too, so the caller can drop malformed commands.
  bool Receive(WorkerMessage* message, size_t* size, int timeout_ms);

  uint32_t agent_pid() const { return agent_pid_; }
  uint32_t own_pid() const { return own_pid_; }

 private:
  void LogCommand(const WorkerMessage& message, size_t size);

  uint32_t agent_pid_;
  uint32_t own_pid_;
  std::unique_ptr<boost::interprocess::message_queue> send_;     // events to the agent
  std::unique_ptr<boost::interprocess::message_queue> receive_;  // commands from it
  std::string command_log_;
  std::mutex log_mutex_;
};
