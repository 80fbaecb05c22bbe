// Commands for the view, one per line on stdin, run on the GUI thread as they arrive:
//   zoom W H SCALE            PCWebView::ZoomPage
//   repos X Y W H SCALE       PCWebView::reposCefBrowser
//   load URL                  PCWebView::LoadURL
//   close                     PCWebView::CloseBrowserSignal
// Each command is logged as {"call":"command","line":...} before it runs. End of input
// changes nothing.
#pragma once

#include <QObject>
#include <string>

class PCWebView;

namespace pagecore_host {

class EventLog;
class LineReader;

class CommandReader : public QObject {
 public:
  CommandReader(EventLog* log, PCWebView* view);

 private:
  void Run(const std::string& line);

  EventLog* log_;
  PCWebView* view_;
  LineReader* lines_;
};

}  // namespace pagecore_host
