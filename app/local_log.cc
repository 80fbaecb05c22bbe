/*
 * Queues time-stamped lines in pendingLines_ and appends them to the run's file in batches.
 * write() adds a line and wakes the writer thread, which flushes once ten lines wait or the timer
 * has raised flushRequest_, and otherwise sleeps again. flush() may also run on a caller's thread,
 * so lock_ guards the queue and fileLock_ the file. release() joins the writer before it deletes
 * the object, and the destructor's flush() takes the lines still queued.
 */
#include "app/local_log.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdarg>
#include <cstdio>

#include "app/qsimple_event.h"
#include "app/worker_thread.h"
#include "base/os/known_folder.h"

namespace {

constexpr int kRetentionDays = 7;

std::mutex g_instance_mutex;
CLocalLog* g_instance = nullptr;
std::atomic<int> g_flush_interval_ms{30000};

QString LogFolder() {
  return QString::fromStdString(plat::knownFolder(plat::KnownFolder::kRoamingAppData)) +
         "/APP/Logs";
}

}  // namespace

CLocalLog* CLocalLog::instance() {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  if (g_instance)
    return g_instance;
  auto* log = new CLocalLog();
  log->wakeUp_ = new QSimpleEvent(log);
  log->thread_ = StartWorkerThread(log, &CLocalLog::onThreadWrite);
  g_instance = log;
  return log;
}

void CLocalLog::release() {
  CLocalLog* log = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_instance_mutex);
    log = g_instance;
    g_instance = nullptr;
  }
  if (!log)
    return;
  // Set before the wake-up: the writer sleeps without a time limit, so waking it too early could
  // leave the join waiting for good.
  log->stopRequest_ = true;
  log->wakeUp_->set();
  // The writer only sleeps on the wake-up event, which was just signalled, so joining it
  // waits for at most one batch; it is never cut off mid-write.
  JoinWorkerThread(log->thread_);
  delete log;
}

void CLocalLog::setFlushIntervalMs(int milliseconds) {
  g_flush_interval_ms = milliseconds;
}

CLocalLog::CLocalLog() {
  const QString folder = LogFolder();
  makePath(folder);
  filePath_ = QString("%1%2log_%3.txt")
                  .arg(folder, QString(QDir::separator()),
                       QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss_zzz"));
  // Needs filePath_, from which it takes the folder. This run's own file is not created before the
  // first flush().
  deleteOldLogs();
  flushTimer_ = new QTimer();
  flushTimer_->setInterval(g_flush_interval_ms.load());
  connect(
      flushTimer_, &QTimer::timeout, flushTimer_,
      [this] {
        // Raised before the event is set, so the woken writer finds it.
        flushRequest_ = true;
        wakeUp_->set();
      },
      Qt::DirectConnection);
  flushTimer_->start();
}

CLocalLog::~CLocalLog() {
  if (flushTimer_) {
    flushTimer_->stop();
    flushTimer_->deleteLater();
  }
  flush();
}

bool CLocalLog::makePath(const QString& path) {
  // Log folders are private to the user.
  return plat::MakeFolders(QString(path).replace('\\', '/').toStdString(), 0700);
}

void CLocalLog::deleteOldLogs() {
  const int cut = filePath_.lastIndexOf(QDir::separator());
  if (cut < 0)
    return;
  QDir dir(filePath_.left(cut));
  // Only this program's own log files: the folder may hold other programs' text files.
  const QFileInfoList entries =
      dir.entryInfoList({"log_*.txt"}, QDir::Files | QDir::Readable | QDir::NoSymLinks);
  const QDateTime now = QDateTime::currentDateTime();
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isFile())
      continue;
    const QDateTime born = entry.birthTime();
    // Either age is enough, and the birth time counts only where the file system supplies one.
    // daysTo() counts date changes: a file from the 1st stays on the 8th (7) and goes on the 9th
    // (8).
    const bool old = (born.isValid() && born.daysTo(now) > kRetentionDays) ||
                     entry.lastModified().daysTo(now) > kRetentionDays;
    if (old)
      QFile::remove(entry.absoluteFilePath());
  }
}

void CLocalLog::write(const QString& text) {
  // Stamped before the lock is taken, so lines from different threads can be queued slightly out
  // of time order.
  const QString line = QDateTime::currentDateTime().toString("MM/dd hh:mm:ss_zzz ") + text;
  qDebug().noquote() << line;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pendingLines_.append(line);
  }
  wakeUp_->set();
}

void CLocalLog::writef(const char* format, ...) {
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  write(QString::fromUtf8(buffer));
}

void CLocalLog::flush() {
  QStringList lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The swap empties the queue in one short step, so threads calling write() do not wait for the
    // disk.
    lines.swap(pendingLines_);
  }
  if (lines.isEmpty() || filePath_.isEmpty())
    return;
  QByteArray batch;
  for (const QString& line : lines)
    batch += line.toUtf8() + "\r\n";
  std::lock_guard<std::mutex> guard(fileLock_);
  QFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  // Append mode creates a missing file with default permissions, so they are narrowed to the owner
  // before the batch is written.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(batch);
  file.flush();
  file.close();
}

QString CLocalLog::logFilePath() {
  flush();
  return filePath_;
}

void CLocalLog::onThreadWrite() {
  while (!stopRequest_) {
    int pending = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending = pendingLines_.size();
    }
    // Three waiting lines without a tick let the writer sleep; ten make it flush. A tick that
    // finds the queue empty leaves flushRequest_ raised, so the next single line is written at
    // once.
    if (pending > 9 || (pending > 0 && flushRequest_)) {
      // Lowered before flush(), so a tick arriving during the write counts for the next round.
      flushRequest_ = false;
      flush();
      continue;
    }
    wakeUp_->wait(QSimpleEvent::INFINITE);
  }
}
