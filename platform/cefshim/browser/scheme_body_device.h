// The body of a custom-scheme response as QtWebEngine reads it: a sequential QIODevice fed
// by the resource handler's reads as bytes arrive, so the page sees the first bytes as soon
// as the handler has them (media plays while it downloads).
//
// The producer (the layer's IO thread) appends to a SchemeBodyPipe; QtWebEngine reads the
// device on its own thread. The pipe holds at most about kHighWater unread bytes: past that
// the producer stops reading its handler until the reader has taken the pipe below
// kLowWater (back-pressure), then |resume| runs once.
#pragma once

#include <QIODevice>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace cefshim {

class SchemeBodyDevice;

class SchemeBodyPipe {
 public:
  static constexpr size_t kHighWater = 1 << 20;
  static constexpr size_t kLowWater = 256 << 10;

  // Producer side, any thread. False when the pipe is full: the producer waits for the
  // |resume| it gave (or for Abort when the reader went away).
  bool Append(const char* data, size_t size, std::function<void()> resume);
  // The whole body has been appended.
  void Finish();
  // The body cannot be completed: the reader gets an error after what it already has.
  void Fail();
  // True once the reader is gone (the page dropped the request): the producer stops.
  bool abandoned() const;

  // Reader side (SchemeBodyDevice).
  int64_t Read(char* data, int64_t max);
  int64_t available() const;
  bool at_end() const;
  void Attach(SchemeBodyDevice* device);
  void Detach();

 private:
  void NotifyLocked();

  mutable std::mutex mutex_;
  std::string buffer_;
  size_t offset_ = 0;  // read position in |buffer_|
  bool finished_ = false;
  bool failed_ = false;
  bool detached_ = false;
  std::function<void()> resume_;
  SchemeBodyDevice* device_ = nullptr;
};

class SchemeBodyDevice : public QIODevice {
 public:
  explicit SchemeBodyDevice(std::shared_ptr<SchemeBodyPipe> pipe);
  ~SchemeBodyDevice() override;

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  bool atEnd() const override;

 protected:
  qint64 readData(char* data, qint64 max) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<SchemeBodyPipe> pipe_;
};

}  // namespace cefshim
