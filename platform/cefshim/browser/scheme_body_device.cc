/*
 * Carries body bytes from a producer to a QIODevice through one mutex-guarded string with a read
 * offset. Append adds at the end and keeps the producer's callback once 1 MiB is unread; Read
 * moves the offset and runs that callback when less than 256 KiB is left. The device attaches
 * itself when built and detaches when destroyed, which drops the unread bytes and wakes a paused
 * producer.
 */
#include "browser/scheme_body_device.h"

#include <cstring>

namespace cefshim {

// False has two meanings. A full pipe has taken all the bytes and keeps |resume|; a finished,
// failed or detached one has taken nothing and never calls it.
bool SchemeBodyPipe::Append(const char* data, size_t size, std::function<void()> resume) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (detached_ || failed_ || finished_)
    return false;
  const bool was_empty = offset_ == buffer_.size();
  if (was_empty) {
    buffer_.clear();
    offset_ = 0;
  }
  buffer_.append(data, size);
  if (was_empty && size)
    NotifyLocked();
  if (buffer_.size() - offset_ < kHighWater)
    return true;
  resume_ = std::move(resume);
  return false;
}

void SchemeBodyPipe::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  NotifyLocked();
}

void SchemeBodyPipe::Fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  NotifyLocked();
}

bool SchemeBodyPipe::abandoned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return detached_;
}

int64_t SchemeBodyPipe::Read(char* data, int64_t max) {
  // Moved out under the lock and run after it, because the callback may enter the pipe again and
  // the mutex is not recursive.
  std::function<void()> resume;
  int64_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    n = std::min<int64_t>(max, static_cast<int64_t>(buffer_.size() - offset_));
    // The error shows only once the bytes before it are read; a plain 0 means nothing is there for
    // now.
    if (n == 0 && failed_)
      return -1;
    if (n > 0) {
      std::memcpy(data, buffer_.data() + offset_, static_cast<size_t>(n));
      offset_ += static_cast<size_t>(n);
    }
    if (offset_ == buffer_.size()) {
      buffer_.clear();
      offset_ = 0;
    } else if (offset_ >= kLowWater && offset_ * 2 >= buffer_.size()) {
      // Cutting waits until the read part is at least half the string, so no more bytes are moved
      // than were read: of 1,000,000 bytes, at offset 500,000 but not at 400,000.
      buffer_.erase(0, offset_);
      offset_ = 0;
    }
    if (resume_ && buffer_.size() - offset_ < kLowWater)
      resume.swap(resume_);
  }
  if (resume)
    resume();
  return n;
}

int64_t SchemeBodyPipe::available() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(buffer_.size() - offset_);
}

bool SchemeBodyPipe::at_end() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty pipe alone is not the end, as the producer may just be slower than the reader.
  return (finished_ || failed_) && offset_ == buffer_.size();
}

void SchemeBodyPipe::Attach(SchemeBodyDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
}

void SchemeBodyPipe::Detach() {
  std::function<void()> resume;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = nullptr;
    detached_ = true;
    buffer_.clear();
    offset_ = 0;
    resume.swap(resume_);
  }
  // A paused producer learns that nobody reads any more.
  if (resume)
    resume();
}

void SchemeBodyPipe::NotifyLocked() {
  // Queued to the device's own thread, where it is also deleted, so a notification never
  // reaches a device that is gone.
  if (device_) {
    SchemeBodyDevice* device = device_;
    QMetaObject::invokeMethod(
        device, [device] { emit device->readyRead(); }, Qt::QueuedConnection);
  }
}

SchemeBodyDevice::SchemeBodyDevice(std::shared_ptr<SchemeBodyPipe> pipe) : pipe_(std::move(pipe)) {
  pipe_->Attach(this);
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SchemeBodyDevice::~SchemeBodyDevice() {
  pipe_->Detach();
}

qint64 SchemeBodyDevice::bytesAvailable() const {
  return pipe_->available() + QIODevice::bytesAvailable();
}

bool SchemeBodyDevice::atEnd() const {
  return pipe_->at_end();
}

qint64 SchemeBodyDevice::readData(char* data, qint64 max) {
  return pipe_->Read(data, max);
}

}  // namespace cefshim
