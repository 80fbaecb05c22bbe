#include "pc-update/worker_channel.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include "base/os/queue_registry.h"
#include "pc-update/patchagent.h"

namespace bip = boost::interprocess;

namespace {

constexpr int kReceivePollMs = 20;

std::unique_ptr<bip::message_queue> CreateQueue(const std::string& name) {
  bip::message_queue::remove(name.c_str());
  if (!plat::SharedMemoryCanHoldQueue(kWorkerQueueCapacity, kWorkerMessageSize))
    throw bip::interprocess_exception("no room in /dev/shm");
  // Only this user may write commands or events.
  bip::permissions owner_only(0600);
  return std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), kWorkerQueueCapacity,
                                              kWorkerMessageSize, owner_only);
}

}  // namespace

// What the receive thread uses. It holds its own reference, so a thread that has to be
// abandoned never touches freed memory, and the queues it may be stuck on stay mapped.
struct WorkerChannel::Link {
  std::unique_ptr<bip::message_queue> send;
  std::unique_ptr<bip::message_queue> recv;
  std::atomic<bool> stop{false};
  MessageHandler on_message;
  ReportHandler on_report;
  IdleHandler on_idle;

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
};

WorkerChannel::WorkerChannel() = default;

WorkerChannel::~WorkerChannel() {
  Close();
}

bool WorkerChannel::Create(const std::string& identity) {
  Close();
  send_name_ = identity + "_send";
  recv_name_ = identity + "_recv";
  // Another agent of the same identity that still runs owns these names; removing its
  // queues would cut it off from its worker.
  if (plat::QueueCreatorIsOtherLiveProcess(send_name_) ||
      plat::QueueCreatorIsOtherLiveProcess(recv_name_)) {
    send_name_.clear();
    recv_name_.clear();
    return false;
  }
  auto link = std::make_shared<Link>();
  try {
    link->send = CreateQueue(send_name_);
    link->recv = CreateQueue(recv_name_);
  } catch (const std::exception&) {
    if (link->send)
      bip::message_queue::remove(send_name_.c_str());
    return false;
  }
  // Recorded so that a start-up sweep removes them should this process die without
  // removing them itself. Names the registry cannot hold are still usable.
  if (plat::IsRecordableQueueName(send_name_) && plat::IsRecordableQueueName(recv_name_)) {
    plat::RecordQueueCreator(send_name_);
    plat::RecordQueueCreator(recv_name_);
  }
  std::lock_guard<std::mutex> lock(link_mutex_);
  link_ = std::move(link);
  return true;
}

void WorkerChannel::Start(MessageHandler on_message, ReportHandler on_report, IdleHandler on_idle) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link = link_;
  }
  if (!link || thread_.joinable())
    return;
  link->on_message = std::move(on_message);
  link->on_report = std::move(on_report);
  link->on_idle = std::move(on_idle);
  thread_ = std::thread(&WorkerChannel::ReceiveLoop, link);
}

void WorkerChannel::Stop() {
  if (!thread_.joinable())
    return;
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link = link_;
  }
  link->stop = true;
  // Asked from a handler on the receive thread itself: it ends when the handler returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(link->done_mutex);
    finished = link->done_changed.wait_for(lock, std::chrono::milliseconds(kStopTimeoutMs),
                                           [&] { return link->done; });
  }
  if (finished) {
    thread_.join();
    return;
  }
  // Stuck on a queue whose mutex or condition a dead peer left behind: let the thread
  // keep its link and queues, and never use them again.
  thread_.detach();
  std::lock_guard<std::mutex> lock(link_mutex_);
  link_.reset();
}

void WorkerChannel::Close() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link_.reset();
  }
  for (std::string* name : {&send_name_, &recv_name_}) {
    if (name->empty())
      continue;
    bip::message_queue::remove(name->c_str());
    plat::RemoveRecordedQueue(*name);
    name->clear();
  }
}

bool WorkerChannel::Send(uint32_t destination_pid, uint32_t code, const char* text) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link = link_;
  }
  if (!link || !link->send)
    return false;
  WorkerMessage message = MakeWorkerMessage(destination_pid, static_cast<uint32_t>(getpid()), code);
  if (text)
    SetWorkerMessageText(&message, text, strlen(text));
  return link->send->try_send(&message, sizeof(message), 0);
}

void WorkerChannel::ReceiveLoop(std::shared_ptr<Link> link) {
  struct Done {
    Link* link;
    ~Done() {
      std::lock_guard<std::mutex> lock(link->done_mutex);
      link->done = true;
      link->done_changed.notify_all();
    }
  } done{link.get()};

  const uint32_t own_pid = static_cast<uint32_t>(getpid());
  WorkerMessage message;
  while (!link->stop) {
    if (!link->recv) {
      link->on_report(EVENT_MSG_ERROR, "message_queue_null");
      return;
    }
    size_t received = 0;
    unsigned int priority = 0;
    bool got = false;
    try {
      // A short timed receive: the stop flag is seen at least every 20 ms, and a message
      // is taken as soon as it arrives.
      auto deadline = boost::posix_time::microsec_clock::universal_time() +
                      boost::posix_time::milliseconds(kReceivePollMs);
      got = link->recv->timed_receive(&message, sizeof(message), received, priority, deadline);
    } catch (const std::exception&) {
      if (!link->stop)
        link->on_report(EVENT_MSG_ERROR, "message queue recv exception");
      return;
    }
    // A thread that was abandoned while it waited must not call back any more.
    if (link->stop)
      return;
    if (!got) {
      if (link->on_idle)
        link->on_idle();
      continue;
    }
    if (received != sizeof(message)) {
      link->on_report(EVENT_SDK_LOG, "message size error");
      continue;
    }
    if (message.destination_pid != own_pid) {
      link->on_report(EVENT_SDK_LOG, "message is not for this process");
      continue;
    }
    link->on_message(message);
  }
}
