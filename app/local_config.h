// The user's settings file of the main program: config.json in PageCore's cache folder,
// one JSON object. It carries the start mark by which a new run sees that the previous one
// did not shut down in order, and the chosen devices. Loaded once, changed in memory and
// written back by a saver thread (at least every flush period, at once for the start mark).
// The file is replaced whole through a temporary file, so a crash mid-save leaves either
// the old or the new content; top-level keys the program does not know survive.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <mutex>

class QSimpleEvent;
class QThread;
class QTimer;

class CLocalConfig : public QObject {
  Q_OBJECT

 public:
  static CLocalConfig* instance();
  // Stops and joins the saver, saves what changed and forgets the instance.
  static void release();
  // The saver's period for objects created afterwards (30000 ms unless changed).
  static void setSaveIntervalMs(int milliseconds);
  // Writes the values as compact JSON over the file (temporary file + rename, 0600).
  static bool writeValues(const QString& path, const QVariantMap& values);

  void markStart();
  void clearStart();
  QString lastStart();
  QString camera();
  QString micphone();
  void setCamera(const QString& name);
  void setMicphone(const QString& name);
  QVariant value(const QString& key);
  void setValue(const QString& key, const QVariant& value);
  QString stringValue(const QString& key);
  void setStringValue(const QString& key, const QString& value);
  // Writes the file when the values changed; a failed write keeps the change for the next.
  void save();
  bool isChanged();
  QString filePath() const { return filePath_; }

 public slots:
  void onThreadWrite();

 private:
  CLocalConfig();
  ~CLocalConfig() override;

  void load();
  QString deviceValue(const char* name);
  void setDeviceValue(const char* name, const QString& value);

  std::atomic<bool> stopRequest_{false};
  std::recursive_mutex lock_;
  QVariantMap values_;
  bool changed_ = false;
  // Set when the file is there but could not be read: it is then never written over.
  bool keepFile_ = false;
  QString filePath_;
  int intervalMs_ = 30000;
  QTimer* timer_ = nullptr;
  QThread* thread_ = nullptr;
  QSimpleEvent* wakeUp_ = nullptr;
};
