// What the main program's end-to-end tests read from disk: the program's own log (all its
// log files under a data home) and a host's JSON-lines event file.
#pragma once

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace appe2e {

// Every log file of <dataHome>/APP/Logs, one after the other.
std::string ProgramLogs(const std::string& dataHome);
// The events of a JSON-lines file whose "call" is |call|, in order.
std::vector<QJsonObject> EventsOf(const std::string& path, const QString& call);

}  // namespace appe2e
