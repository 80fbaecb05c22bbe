/*
 * Gives tests an outside view of a running program, through files, shell commands and a request to
 * the X window manager. Failures are not reported: a folder, pipe or display that does not open
 * gives an empty result or no action. WriteEnvironmentProbe only writes a script; once something
 * has run it, ReadEnvironment parses the report it left.
 */
#include "app/tests/e2e_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

// Xlib last: its macros (Bool, None, Status) clash with Qt's headers.
#include <X11/Xlib.h>

namespace appe2e {

std::string ProgramLogs(const std::string& dataHome) {
  const std::string folder = dataHome + "/APP/Logs";
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.')
        names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // readdir returns names in no fixed order; sorting makes the joined text follow the file names.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names)
    text += testsupport::ReadFile(folder + "/" + name);
  return text;
}

std::vector<QJsonObject> EventsOf(const std::string& path, const QString& call) {
  std::ifstream in(path);
  std::vector<QJsonObject> out;
  for (std::string line; std::getline(in, line);) {
    // A line that is not a JSON object parses to an empty one, whose "call" is the empty string,
    // so it matches only an empty |call|.
    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object["call"].toString() == call)
      out.push_back(object);
  }
  return out;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

void SetMaximized(unsigned long window, bool maximized) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximized ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1;  // a normal application
  // Goes to the root window with the substructure masks, which is where a window manager listens
  // for such requests.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Closing the display also flushes the queued event, so no XFlush is needed.
  XCloseDisplay(display);
}

std::string WriteEnvironmentProbe(const std::string& folder,
                                  const std::string& name,
                                  const std::string& report) {
  const std::string path = folder + "/" + name;
  // The temporary stream closes the script at the end of this statement, before anything can run
  // it.
  std::ofstream(path, std::ios::trunc)
      << "#!/bin/sh\ntr '\\0' '\\n' < /proc/self/environ > "
      << testsupport::ShellWord(report + ".tmp") << "\nmv "
      << testsupport::ShellWord(report + ".tmp") << " " << testsupport::ShellWord(report) << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

std::map<std::string, std::string> ReadEnvironment(const std::string& report) {
  std::map<std::string, std::string> seen;
  std::istringstream lines(testsupport::ReadFile(report));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Splits at the first '=': "A=b=c" gives "A" the value "b=c".
    if (equals != std::string::npos)
      seen[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return seen;
}

}  // namespace appe2e
