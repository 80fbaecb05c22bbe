/*
 * Reads two small files in the program folder. A file that cannot be opened, or that lacks a
 * usable entry, gives an empty string instead of an error. The key alone then falls back to a
 * built-in default, while the address and the test host are handed on empty.
 */
#include "app/crash/crash_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "base/common/utf8.h"
#include "base/os/program_dir.h"
#include "platform/crashkit/user_info_file.h"

namespace {

QString ProgramFile(const char* name) {
  return QString::fromStdString(plat::ProgramDir()) + "/" + name;
}

std::string ConfigString(const char* key) {
  QFile file(ProgramFile("config.json"));
  if (!file.open(QIODevice::ReadOnly))
    return std::string();
  // Read as the program reads it: bytes that are not UTF-8 spoil only their own value.
  const QJsonValue value =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(plat::ValidUtf8(file.readAll().toStdString())))
          .object()
          .value(key);
  // A number, an object or an absent key counts as not set.
  return value.isString() ? value.toString().toStdString() : std::string();
}

}  // namespace

std::string crashReportAddress() {
  QFile file(ProgramFile("crash_reporter.cfg"));
  if (!file.open(QIODevice::ReadOnly))
    return std::string();
  // The first line of the form ServerURL=http:... or ServerURL=https:...
  for (QByteArray line : file.readAll().split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    // The match is case-sensitive and starts at the line's first character, so a "[Config]" line
    // or an indented entry is passed over.
    if (!line.startsWith("ServerURL="))
      continue;
    QByteArray url = line.mid(10);
    if (!url.startsWith("https://") && !url.startsWith("http://"))
      continue;
    while (url.endsWith('/'))
      url.chop(1);
    return url.toStdString() + "/submit";
  }
  return std::string();
}

std::string crashInsecureTestHost() {
  return ConfigString("tls_insecure_host");
}

std::string crashUserInfoKey() {
  const std::string key = ConfigString("crash_user_info_key");
  // A key of any other length is dropped whole, never padded or cut.
  return key.size() == crashkit::kUserInfoKeyLength ? key : crashkit::kDefaultUserInfoKey;
}

std::wstring crashHostValue(bool (*getter)(char*, int)) {
  char buffer[260] = {};
  // Passing one byte less than the zeroed buffer holds keeps a final terminator.
  getter(buffer, sizeof(buffer) - 1);
  return plat::Utf8ToWide(buffer);
}
