// Lines from stdin, handed one at a time to a function on the GUI thread as they arrive
// (a socket notifier watches the descriptor). Empty lines are skipped; end of input stops
// the reading and changes nothing else.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QSocketNotifier;

namespace pagecore_host {

class LineReader : public QObject {
 public:
  explicit LineReader(std::function<void(const std::string&)> on_line, QObject* parent = nullptr);

 private:
  void ReadAvailable();

  std::function<void(const std::string&)> on_line_;
  QSocketNotifier* notifier_;
  std::string pending_;
};

}  // namespace pagecore_host
