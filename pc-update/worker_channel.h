// WorkerChannel: the update agent's end of the message channel to its worker. It creates
// the two queues "<identity>_send" (commands) and "<identity>_recv" (events), records
// them in the runtime queue registry, sends commands and runs the receive thread that
// hands each event to the agent.
//
// The queues' internal mutex and conditions are process-shared but not robust: a worker
// killed inside a queue call can leave the mutex locked, or stay counted as a waiter so
// that the next signal blocks. So the agent re-creates the queues before it starts a new
// worker, and stopping the receive thread waits a bounded time: a thread stuck on a queue
// a dead peer left locked is abandoned together with that queue (its mapping stays valid
// for it), never joined forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/upkeep_wire/worker_message.h"

class WorkerChannel {
 public:
  // Called on the receive thread for every well-sized message addressed to this process.
  using MessageHandler = std::function<void(const WorkerMessage&)>;
  // Called on the receive thread with a callback code and text: receive failures (after
  // which receiving stops) and log texts about dropped messages.
  using ReportHandler = std::function<void(int32_t code, const std::string& text)>;
  // Called on the receive thread whenever a wait for a message ends without one.
  using IdleHandler = std::function<void()>;

  // How long Stop waits for the receive thread before abandoning it.
  static constexpr int kStopTimeoutMs = 1000;

  WorkerChannel();
  ~WorkerChannel();
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  // Stops any receive thread, removes old queues of those names and creates both afresh,
  // 0600, recorded as this process's. False when they cannot be made, or when another
  // live process recorded them (another agent with the same identity is running).
  bool Create(const std::string& identity);
  // Starts the receive thread on the created queues.
  void Start(MessageHandler on_message, ReportHandler on_report, IdleHandler on_idle);
  // Stops the receive thread (bounded, see above). The queues stay.
  void Stop();
  // Stops, then removes both queues and their records.
  void Close();

  // Puts one command on the send queue without waiting for room; false when it was
  // dropped (no queue, queue full).
  bool Send(uint32_t destination_pid, uint32_t code, const char* text);

 private:
  struct Link;
  static void ReceiveLoop(std::shared_ptr<Link> link);

  std::mutex link_mutex_;  // guards link_ itself; Send may run on the receive thread
  std::shared_ptr<Link> link_;
  std::thread thread_;
  std::string send_name_;
  std::string recv_name_;
};
