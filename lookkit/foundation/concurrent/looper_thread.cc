/*
 * Runs timed tasks on dedicated threads and chooses which thread a caller gets. A posted message
 * waits in the delay queue until loop takes it and runs it; destroy ends that loop through the
 * stop flag and the closed queue. The cached strategy parks returned threads in a second delay
 * queue, where get can pick them up again before expiry destroys them.
 */
#include "lookkit/foundation/concurrent/looper_thread.h"

#include "lookkit/foundation/concurrent/atomics.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"

namespace tessel::foundation::concurrent::looperthread {

namespace {
const char kTag[] = "LooperThread";
}  // namespace

int64_t nextHolderSequence() {
  static lock::AtomicLong counter(0);
  return counter.incrementAndGet();
}

// The thread starts last because it receives the queue and the flag. It holds its own shared
// copies, so loop stays valid even after this object is gone.
LooperThread::LooperThread()
    : queue_(std::make_shared<DelayQueue<Message>>()),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      thread_(&LooperThread::loop, queue_, stop_) {}

LooperThread::~LooperThread() {
  destroy();
  // A task may drop the last reference to its own looper. A thread cannot join itself, so in that
  // case it is detached and leaves the loop once the task returns.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else if (thread_.joinable())
    thread_.join();
}

void LooperThread::loop(std::shared_ptr<DelayQueue<Message>> queue,
                        std::shared_ptr<std::atomic<bool>> stop) {
  while (auto message = queue->take()) {
    if (stop->load())
      break;
    // A task reports its own failures; one that escapes is logged and the looper goes on.
    try {
      message->task();
    } catch (const std::exception& error) {
      logger::Logger::e(kTag, "task failed", &error);
    } catch (...) {
      logger::Logger::e(kTag, "task failed with an unknown error");
    }
  }
}

void LooperThread::post(const void* owner, int64_t endTimeMillis, std::function<void()> task) {
  queue_->offerAt(Message{owner, std::move(task)}, endTimeMillis);
}

void LooperThread::cancel(const void* owner) {
  queue_->removeIf([owner](const Message& m) { return m.owner == owner; });
}

void LooperThread::destroy() {
  // The flag is set before the queue closes, so a message that loop takes after the close is
  // discarded rather than run.
  stop_->store(true);
  queue_->close();
}

bool LooperThread::isDestroyed() const {
  return queue_->closed();
}

FixedLooperThreadStrategy::FixedLooperThreadStrategy(int32_t threadCount) {
  if (threadCount < 1)
    throw IllegalArgumentException("a fixed strategy needs at least one thread");
  for (int32_t i = 0; i < threadCount; ++i)
    threads_.push_back(std::make_shared<LooperThread>());
}

void FixedLooperThreadStrategy::destroy() {
  for (auto& thread : threads_)
    thread->destroy();
}

std::shared_ptr<LooperThread> FixedLooperThreadStrategy::get() {
  // The index starts at -1, so with three threads successive calls return threads 0, 1, 2 and then
  // 0 again.
  const uint32_t next = static_cast<uint32_t>(index_.fetch_add(1) + 1);
  return threads_[next % threads_.size()];
}

CachedLooperThreadStrategy::CachedLooperThreadStrategy(int64_t keepAliveMillis)
    : keepAliveMillis_(keepAliveMillis) {}

ExpirationPool<std::shared_ptr<LooperThread>>& CachedLooperThreadStrategy::pool() {
  // Shared by every cached strategy and kept until the process ends.
  static auto* pool = new ExpirationPool<std::shared_ptr<LooperThread>>(
      [](std::shared_ptr<LooperThread> thread) { thread->destroy(); });
  return *pool;
}

std::shared_ptr<LooperThread> CachedLooperThreadStrategy::get() {
  // The idle thread that would expire first.
  if (auto idle = pool().delayQueue().pollFirst())
    return *idle;
  return std::make_shared<LooperThread>();
}

void CachedLooperThreadStrategy::recycle(std::shared_ptr<LooperThread> thread) {
  // A destroyed looper would drop whatever is posted to it, so it must not get back into the pool.
  if (!thread || thread->isDestroyed())
    return;
  pool().delayQueue().offerAt(std::move(thread),
                              addSaturating(monotonicMillis(), keepAliveMillis_.load()));
}

}  // namespace tessel::foundation::concurrent::looperthread
