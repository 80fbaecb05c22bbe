// What the main program's end-to-end tests read: the program's own log (all its log files
// under a data home), a host's JSON-lines event file and a shell command's output.
#pragma once

#include <QJsonObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace appe2e {

// Every log file of <dataHome>/APP/Logs, one after the other.
std::string ProgramLogs(const std::string& dataHome);
// The events of a JSON-lines file whose "call" is |call|, in order.
std::vector<QJsonObject> EventsOf(const std::string& path, const QString& call);

// The standard output of a shell command (xdotool, xprop ...).
std::string Shell(const std::string& command);

// Asks the window manager to maximise |window| or to take its maximised state away, as a
// user's maximise or restore does.
void SetMaximized(unsigned long window, bool maximized);

// Writes the program <folder>/<name> (mode 0700): it writes its own environment, one
// NAME=VALUE a line, to |report| (whole, through a rename) and ends. Its path.
std::string WriteEnvironmentProbe(const std::string& folder,
                                  const std::string& name,
                                  const std::string& report);
// The environment such a probe wrote, by name.
std::map<std::string, std::string> ReadEnvironment(const std::string& report);

}  // namespace appe2e
