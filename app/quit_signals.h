// The requests to end that a desktop session or a terminal sends (SIGTERM at logout or
// shutdown and from kill, SIGINT from Ctrl+C, SIGHUP when the terminal goes) turned into an
// ordinary call on the GUI thread. The handler only writes the signal's number to a pipe
// (non-blocking, close-on-exec) and touches nothing else; a QSocketNotifier reads it from
// the thread's event loop.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
struct sigaction;

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers for SIGTERM, SIGINT and SIGHUP. |onSignal| runs on the calling
  // thread, from its event loop, for the first signal only: one request starts one close,
  // and later ones are read and dropped (a close that hangs is for SIGKILL), as is a request
  // that arrives once the loop has ended, while the program ends in order. The destructor
  // puts the previous handling back. One object at a time.
  explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~QuitSignals() override;

  // Whether the pipe and the handlers are in place.
  bool installed() const { return notifier != nullptr; }

  // "SIGTERM", "SIGINT", "SIGHUP", else the number.
  static QString signalName(int signal);

 private:
  void readSignals();

  std::function<void(int)> onSignal;
  QSocketNotifier* notifier = nullptr;
  bool handled = false;
  std::unique_ptr<struct sigaction[]> previous;  // one per handled signal, while installed
};
