/*
 * Turns text lines from stdin into calls on the view. A LineReader, owned as a Qt child, hands
 * each line to Run, which logs it and then reads the verb and its arguments from one stream. A
 * line with an unknown verb is logged and has no other effect.
 */
#include "tests/e2e/pagecore_host/command_reader.h"

#include <sstream>

#include "ceflib/common/browser/pc_web_view.h"
#include "tests/e2e/pagecore_host/event_log.h"
#include "tests/e2e/pagecore_host/line_reader.h"

namespace pagecore_host {

CommandReader::CommandReader(EventLog* log, PCWebView* view)
    : log_(log),
      view_(view),
      lines_(new LineReader([this](const std::string& line) { Run(line); }, this)) {}

void CommandReader::Run(const std::string& line) {
  log_->Write("command", {{"line", EventLog::JsonText(line.c_str())}});
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "zoom") {
    int width = 0, height = 0;
    // Numbers missing from the line stay 0: "zoom 683" calls ZoomPage(683, 0, 0).
    double scale = 0;
    in >> width >> height >> scale;
    view_->ZoomPage(width, height, scale);
  } else if (verb == "repos") {
    int x = 0, y = 0, width = 0, height = 0;
    float scale = 0;
    in >> x >> y >> width >> height >> scale;
    view_->reposCefBrowser(x, y, width, height, scale);
  } else if (verb == "load") {
    std::string url;
    in >> url;
    view_->LoadURL(url.c_str());
  } else if (verb == "close") {
    view_->CloseBrowserSignal();
  }
}

}  // namespace pagecore_host
