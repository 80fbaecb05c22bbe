/*
 * Gathers stdin bytes in pending_ and cuts them at newlines, so a line split over two reads still
 * arrives whole. Text after the last newline waits there and is never delivered if input ends.
 */
#include "tests/e2e/pagecore_host/line_reader.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <utility>

namespace pagecore_host {

LineReader::LineReader(std::function<void(const std::string&)> on_line, QObject* parent)
    : QObject(parent),
      on_line_(std::move(on_line)),
      notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
}

void LineReader::ReadAvailable() {
  char buffer[4096];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
  if (n <= 0) {
    // At end of input the descriptor stays readable, so an enabled notifier would keep firing.
    notifier_->setEnabled(false);
    return;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty())
      on_line_(line);
  }
}

}  // namespace pagecore_host
