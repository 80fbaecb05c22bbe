// Counts the opens of one file through inotify, for tests that check how often code reads a
// file. The kernel queues an event when the open happens, so counting after the calls needs
// no waiting. Closes are watched too: inotify merges an event into an identical one still
// unread before it, and a close between two opens keeps them apart.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

class FileOpenCounter {
 public:
  // Watches |path|, which must exist.
  explicit FileOpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0)
      watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~FileOpenCounter() {
    if (fd_ >= 0)
      close(fd_);
  }
  FileOpenCounter(const FileOpenCounter&) = delete;
  FileOpenCounter& operator=(const FileOpenCounter&) = delete;

  bool watching() const { return fd_ >= 0 && watch_ >= 0; }

  // The opens since the counter was made.
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while (watching() && (length = read(fd_, buffer, sizeof(buffer))) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN)
          ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int watch_ = -1;
  int opens_ = 0;
};

// The opens of |path| while |ask| runs |times| times in a row, and the whole seconds of the
// steady clock that took: code that reads the file at most once a second opened it at most
// seconds + 1 times.
struct OpensWhileAsking {
  int opens;
  int64_t seconds;
};
template <typename Ask>
OpensWhileAsking CountOpens(const std::string& path, int times, Ask ask) {
  FileOpenCounter counter(path);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i)
    ask();
  const auto took = std::chrono::steady_clock::now() - start;
  return {counter.watching() ? counter.Opens() : -1,
          std::chrono::duration_cast<std::chrono::seconds>(took).count()};
}

}  // namespace testsupport
