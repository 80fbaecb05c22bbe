#include "app/worker_thread.h"

void JoinWorkerThread(QThread* thread) {
  thread->quit();
  thread->wait();
  // Deleted here rather than through the finished signal, which needs an event loop on the
  // thread that owns the QThread object.
  QObject::disconnect(thread, nullptr, nullptr, nullptr);
  delete thread;
}
