// The background threads of the local log and the user configuration: the object moves to
// a thread of its own whose start runs the object's loop; at release the loop is told to
// stop and the thread is joined, never terminated, so no write is cut off.
#pragma once

#include <QObject>
#include <QThread>

template <typename T>
QThread* StartWorkerThread(T* object, void (T::*loop)()) {
  auto* thread = new QThread();
  object->moveToThread(thread);
  QObject::connect(thread, &QThread::started, object, loop);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start(QThread::InheritPriority);
  return thread;
}

// Waits for the loop to return and deletes the thread. The caller has asked the loop to
// stop and woken it.
void JoinWorkerThread(QThread* thread);
