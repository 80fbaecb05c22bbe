/*
 * Loads config.json from the program folder into one shared object and answers questions about it.
 * The first call of instance() creates the object and runs load(), and later calls return the same
 * one until release() destroys it. A missing, unreadable or non-object file leaves the members at
 * their initial values. Otherwise each key is read by its expected type, and a value of the wrong
 * type counts as empty or false.
 */
#include "app/app_config.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "app/local_log.h"
#include "base/common/file_url.h"
#include "base/common/utf8.h"
#include "base/os/program_dir.h"

namespace {

std::unique_ptr<AppConfig> g_config;

QString ProgramFolder() {
  return QString::fromStdString(plat::ProgramDir());
}

// A number is not converted: "version": 12 gives an empty string.
QString StringOf(const QJsonObject& root, const char* key) {
  const QJsonValue value = root.value(key);
  return value.isString() ? value.toString() : QString();
}

// Gives true for a JSON true alone; a missing key or the string "true" gives false.
bool BoolOf(const QJsonObject& root, const char* key) {
  const QJsonValue value = root.value(key);
  return value.isBool() && value.toBool();
}

// Unlike StringOf this converts plain values, so 8080 becomes "8080".
QHash<QString, QString> HashOf(const QJsonObject& root, const char* key) {
  QHash<QString, QString> out;
  const QJsonObject object = root.value(key).toObject();
  for (auto it = object.begin(); it != object.end(); ++it)
    out.insert(it.key(), it.value().toVariant().toString());
  return out;
}

}  // namespace

AppConfig* AppConfig::instance() {
  if (!g_config) {
    // Stored before load() runs, so a call of instance() from inside load() would get this object,
    // not create another.
    g_config.reset(new AppConfig());
    g_config->load();
  }
  return g_config.get();
}

// Pointers obtained from instance() dangle after this; the next instance() reads the file again.
void AppConfig::release() {
  g_config.reset();
}

void AppConfig::load() {
  const QString path = ProgramFolder() + "/config.json";
  if (!QFile::exists(path)) {
    CLocalLog::instance()->write("can't find config.json");
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return;
  // Qt refuses a whole document for one byte that is not UTF-8 (a value saved in a legacy
  // code page); read as UTF-8 with such bytes as U+FFFD, only that value suffers, and the
  // program follows the same file PageCore reads.
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromStdString(plat::ValidUtf8(file.readAll().toStdString())));
  file.close();
  if (!document.isObject())
    return;
  const QJsonObject root = document.object();
  version_ = StringOf(root, "version");
  app_ = StringOf(root, "app");
  title_ = StringOf(root, "title");
  url_ = StringOf(root, "url");
  ChannelID_ = StringOf(root, "ChannelID");
  UpdateHost_ = StringOf(root, "UpdateHost");
  ppt_domain_list_ = HashOf(root, "ppt_domain_list");
  // insert() adds to a multi-hash without replacing, so a second load would otherwise double the
  // entries.
  dynamic_ppt_domain_list_.clear();
  const QJsonObject dynamic = root.value("dynamic_ppt_domain_list").toObject();
  for (auto it = dynamic.begin(); it != dynamic.end(); ++it) {
    const QJsonArray list = it.value().toArray();
    for (const QJsonValue& item : list)
      dynamic_ppt_domain_list_.insert(it.key(), item.toVariant().toString());
  }
  qDebug() << dynamic_ppt_domain_list_;
  sensorsUrl_ = StringOf(root, "sensorsUrl");
  service_ = HashOf(root, "service");
  cookieDomain_ = StringOf(root, "cookieDomain");
  classHost_ = StringOf(root, "classHost");
  wop_ = StringOf(root, "wop");
  login_ = StringOf(root, "login");
  cache_ = StringOf(root, "cache");
  ignoreProxy_ = BoolOf(root, "ignoreProxy");
  flash2na_ = BoolOf(root, "flash2na");
  // The check keeps the initial true when the key is absent.
  if (root.contains("vls2flash"))
    vls2flash_ = BoolOf(root, "vls2flash");
}

QString AppConfig::startUrl() const {
  if (url_ == "test")
    return QString::fromStdString(plat::FileUrl(plat::ProgramDir() + "/h5/index.html"));
  return url_;
}

QStringList AppConfig::dynamicPptDomains(const QString& key) const {
  // Qt returns the latest inserted first: ["x","y"] in the file comes back as y, x.
  return dynamic_ppt_domain_list_.values(key);
}

QString AppConfig::serviceValue(const QString& key) const {
  return service_.value(key);
}
