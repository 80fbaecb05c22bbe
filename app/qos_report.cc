/*
 * Funnels the three fixed-id reports through reportQosEvent, while key/value events take a
 * separate path; both write the local log line first and then call PageCore with UTF-8 pointers.
 */
#include "app/qos_report.h"

#include <QByteArray>

#include <vector>

#include "app/local_log.h"
#include "ceflib/common/browser/page_core_api.h"

void reportQosEvent(const QString& eventId, const QString& message) {
  // The two-argument arg() fills both places in one pass, so a "%2" inside the id stays as text.
  CLocalLog::instance()->write(QString("qos event_id=%1, msg=%2").arg(eventId, message));
  const QByteArray id = eventId.toUtf8();
  const QByteArray text = message.toUtf8();
  PageCore_SC(id.constData(), text.constData());
}

void reportClick(const QString& name) {
  reportQosEvent("app_click", name);
}

void reportUiSlot(const QString& text) {
  reportQosEvent("app_ui_slot", text);
}

void reportUiLog(const QString& text) {
  reportQosEvent("app_ui_log", text);
}

void reportQosKeyValues(QMap<QString, QString> values, const QString& eventName) {
  if (!eventName.isEmpty())
    values.insert("event", eventName);
  // keys and texts own the bytes that the pointer arrays below refer to, so they must outlive the
  // PageCore call; entry i of both belongs to one map item.
  std::vector<QByteArray> keys;
  std::vector<QByteArray> texts;
  QString collected;
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
    keys.push_back(it.key().toUtf8());
    texts.push_back(it.value().toUtf8());
    collected += it.key() + ":" + it.value() + ", ";
  }
  CLocalLog::instance()->write(QString("qos event=%1, map=%2").arg(eventName, collected));
  std::vector<const char*> keyPointers;
  std::vector<const char*> valuePointers;
  for (size_t i = 0; i < keys.size(); ++i) {
    keyPointers.push_back(keys[i].constData());
    valuePointers.push_back(texts[i].constData());
  }
  PageCore_SC_KeyValues(keyPointers.data(), valuePointers.data(),
                        static_cast<int>(keyPointers.size()));
}
