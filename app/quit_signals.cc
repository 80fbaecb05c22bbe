#include "app/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <iterator>
#include <utility>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends, made once per process; the handler writes to [1].
int g_pipe[2] = {-1, -1};

void OnQuitSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a request; this one may be lost.
  const ssize_t written = write(g_pipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

// Reads what the pipe holds; the first signal's number, 0 when it held none.
int DrainPipe() {
  unsigned char bytes[64];
  int first = 0;
  for (ssize_t n; (n = read(g_pipe[0], bytes, sizeof(bytes))) != 0;) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;  // EAGAIN: all read
    }
    if (!first)
      first = bytes[0];
  }
  return first;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int signal)> onSignal, QObject* parent)
    : QObject(parent), onSignal(std::move(onSignal)) {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  DrainPipe();  // what came after an earlier object's loop had ended
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  previous = std::make_unique<struct sigaction[]>(std::size(kQuitSignals));
  for (size_t i = 0; i < std::size(kQuitSignals); ++i)
    sigaction(kQuitSignals[i], &action, &previous[i]);
  notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
}

QuitSignals::~QuitSignals() {
  if (!previous)
    return;
  for (size_t i = 0; i < std::size(kQuitSignals); ++i)
    sigaction(kQuitSignals[i], &previous[i], nullptr);
}

QString QuitSignals::signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return QStringLiteral("SIGTERM");
    case SIGINT:
      return QStringLiteral("SIGINT");
    case SIGHUP:
      return QStringLiteral("SIGHUP");
    default:
      return QString::number(signal);
  }
}

void QuitSignals::readSignals() {
  const int first = DrainPipe();
  if (!first || handled)
    return;
  handled = true;
  if (onSignal)
    onSignal(first);
}
