// The main program's own plain-text log: one file per run in <data home>/APP/Logs, lines
// queued by any thread and appended in batches by a writer thread (ten lines, the flush
// tick, an explicit flush or shutdown). Every event report of the program ends up here.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class QSimpleEvent;
class QThread;
class QTimer;

class CLocalLog : public QObject {
  Q_OBJECT

 public:
  // The one log object, created on first use (the first call comes from the GUI thread,
  // which then owns the flush timer).
  static CLocalLog* instance();
  // Stops and joins the writer, deletes the log object (flushing what is pending) and
  // forgets the instance.
  static void release();
  // The flush tick's period for log objects created afterwards (30000 ms unless changed).
  static void setFlushIntervalMs(int milliseconds);

  // Time-stamps the text, queues it and wakes the writer. Any thread.
  void write(const QString& text);
  // printf-style; the result is cut to 1023 bytes.
  void writef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends every pending line to the file now, on the calling thread.
  void flush();
  // Flushes and returns the current file's path.
  QString logFilePath();

 public slots:
  // The writer loop, run on the writer thread.
  void onThreadWrite();

 private:
  CLocalLog();
  ~CLocalLog() override;

  static bool makePath(const QString& path);
  void deleteOldLogs();

  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> flushRequest_{false};
  std::mutex lock_;
  QStringList pendingLines_;
  std::mutex fileLock_;
  QString filePath_;
  QTimer* flushTimer_ = nullptr;
  QThread* thread_ = nullptr;
  QSimpleEvent* wakeUp_ = nullptr;
};
