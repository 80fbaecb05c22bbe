// The main program's event reports: each one becomes a line of the local log and a custom
// event sent through PageCore's reporter.
#pragma once

#include <QMap>
#include <QString>

// "qos event_id=<id>, msg=<message>" to the local log, then the event to PageCore as UTF-8.
void reportQosEvent(const QString& eventId, const QString& message);
// "app_click" with the clicked control's name.
void reportClick(const QString& name);
// "app_ui_slot" with the text.
void reportUiSlot(const QString& text);
// "app_ui_log" with the text.
void reportUiLog(const QString& text);
// A key/value event: the map (with "event" set to the event name when one is given) to the
// local log and to PageCore's key-value reporter.
void reportQosKeyValues(QMap<QString, QString> values, const QString& eventName);
