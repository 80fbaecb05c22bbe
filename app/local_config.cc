/*
 * Keeps the settings in values_, a map guarded by lock_, and lets a saver thread put them on disk.
 * instance() loads the file and starts that thread; the setters change the map and raise changed_,
 * and save() writes only while that flag is up. The thread calls save() after each wake-up, which
 * comes from the timer, from release() or from the end of its own timed wait, while the start mark
 * is saved directly on the caller's thread. release() joins the thread before it deletes the
 * object the thread works on, and the destructor then saves what is left.
 */
#include "app/local_config.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include "app/qsimple_event.h"
#include "app/worker_thread.h"
#include "base/os/private_files.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

std::mutex g_instance_mutex;
CLocalConfig* g_instance = nullptr;
std::atomic<int> g_interval_ms{30000};

QString CacheFolder() {
  char buffer[1024] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string.
  if (!PageCore_GetCachePath(buffer, sizeof(buffer) - 1))
    return QString();
  return QString::fromUtf8(buffer);
}

}  // namespace

CLocalConfig* CLocalConfig::instance() {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  if (g_instance)
    return g_instance;
  // Runs under the non-recursive g_instance_mutex, so nothing the constructor calls may come back
  // to instance().
  auto* config = new CLocalConfig();
  // The event must exist before the thread starts, as onThreadWrite() waits on it straight away.
  config->wakeUp_ = new QSimpleEvent(config);
  config->thread_ = StartWorkerThread(config, &CLocalConfig::onThreadWrite);
  g_instance = config;
  return config;
}

void CLocalConfig::release() {
  CLocalConfig* config = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_instance_mutex);
    config = g_instance;
    // Detached under the mutex but joined outside it, so callers of instance() are not held up by
    // a write in progress. A second release() finds null and returns.
    g_instance = nullptr;
  }
  if (!config)
    return;
  // The flag goes first: woken without it, the saver would go back to waiting for up to a whole
  // period.
  config->stopRequest_ = true;
  config->wakeUp_->set();
  // Joined, never cut off: the saver may be inside a write.
  JoinWorkerThread(config->thread_);
  delete config;
}

void CLocalConfig::setSaveIntervalMs(int milliseconds) {
  g_interval_ms = milliseconds;
}

CLocalConfig::CLocalConfig() {
  const QString cache = CacheFolder();
  // Without a cache folder filePath_ stays empty: load() and save() return early and the settings
  // live in memory only.
  if (!cache.isEmpty())
    filePath_ = cache + QDir::separator() + "config.json";
  load();
  intervalMs_ = g_interval_ms.load();
  timer_ = new QTimer();
  timer_->setInterval(intervalMs_);
  connect(
      timer_, &QTimer::timeout, timer_, [this] { wakeUp_->set(); }, Qt::DirectConnection);
  timer_->start();
}

CLocalConfig::~CLocalConfig() {
  if (timer_) {
    // Qt timers must be stopped on their own thread, so release() belongs on the thread that first
    // called instance().
    timer_->stop();
    timer_->deleteLater();
  }
  save();
}

void CLocalConfig::load() {
  if (filePath_.isEmpty() || !QFile::exists(filePath_))
    return;
  values_.clear();
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) {
    // The file is there but this user cannot read it (another account's, left by a start
    // under sudo): it holds settings this start cannot see, so it is not replaced. A folder
    // in its place holds none; the writes fail until it is gone.
    keepFile_ = !QFileInfo(filePath_).isDir();
    return;
  }
  const QByteArray content = file.readAll();
  // A read that broke off could pass for damaged JSON, and the next save would then replace
  // settings that were never seen.
  if (file.error() != QFileDevice::NoError) {
    keepFile_ = true;
    return;
  }
  if (content.isEmpty())
    return;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(content, &error);
  // Content that does not parse, or whose root is not an object, leaves the map empty and
  // keepFile_ false, so the next changed save replaces it.
  if (error.error == QJsonParseError::NoError && document.isObject())
    values_ = document.object().toVariantMap();
}

bool CLocalConfig::writeValues(const QString& path, const QVariantMap& values) {
  const QByteArray json =
      QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact);
  int error = 0;
  return plat::WriteFileReplacing(path.toStdString(), json.toStdString(), 0600, &error);
}

void CLocalConfig::save() {
  // Held through the write, so no setter can slip in a change between writing the map and clearing
  // changed_.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!changed_)
    return;
  if (filePath_.isEmpty() || keepFile_)
    return;
  if (writeValues(filePath_, values_))
    changed_ = false;
  qDebug().noquote() << filePath_ << "----xxx---";
}

bool CLocalConfig::isChanged() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return changed_;
}

void CLocalConfig::onThreadWrite() {
  while (!stopRequest_) {
    wakeUp_->wait(intervalMs_);
    save();
  }
}

void CLocalConfig::markStart() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    changed_ = true;
    // toMap() yields a copy, so the changed group has to be inserted again; its other entries
    // survive.
    QVariantMap general = values_.value("General").toMap();
    general.insert("starttime", now);
    values_.insert("General", general);
  }
  save();
}

void CLocalConfig::clearStart() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    QVariantMap general = values_.value("General").toMap();
    general.remove("starttime");
    values_.insert("General", general);
    changed_ = true;
  }
  save();
}

QString CLocalConfig::lastStart() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const QVariantMap general = values_.value("General").toMap();
  if (general.isEmpty() || !general.contains("starttime"))
    return QString();
  const quint64 start = general.value("starttime").toULongLong();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)).toString("yyyyMMdd_hhmmss_zzz");
}

QString CLocalConfig::deviceValue(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return values_.value("device").toMap().value(name).toString();
}

void CLocalConfig::setDeviceValue(const char* name, const QString& value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // deviceValue() takes lock_ again, which needs the mutex to be recursive. A missing name reads
  // as empty, so setting an empty value that was never stored changes nothing.
  if (deviceValue(name) == value)
    return;
  changed_ = true;
  QVariantMap device = values_.value("device").toMap();
  device.insert(name, value);
  values_.insert("device", device);
}

QString CLocalConfig::camera() {
  return deviceValue("camera");
}

QString CLocalConfig::micphone() {
  return deviceValue("micphone");
}

void CLocalConfig::setCamera(const QString& name) {
  setDeviceValue("camera", name);
}

void CLocalConfig::setMicphone(const QString& name) {
  setDeviceValue("micphone", name);
}

QVariant CLocalConfig::value(const QString& key) {
  if (key.isEmpty())
    return QVariant();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return values_.value(key);
}

void CLocalConfig::setValue(const QString& key, const QVariant& value) {
  if (key.isEmpty())
    return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Raised without comparing, so storing an equal value still leads to a write.
  changed_ = true;
  values_.insert(key, value);
  qDebug() << value << "------xxx----";
}

QString CLocalConfig::stringValue(const QString& key) {
  return value(key).toString();
}

void CLocalConfig::setStringValue(const QString& key, const QString& value) {
  if (key.isEmpty())
    return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A missing key also reads as an empty string; contains() lets a first empty value be stored all
  // the same.
  if (stringValue(key) == value && values_.contains(key))
    return;
  changed_ = true;
  values_.insert(key, value);
}
