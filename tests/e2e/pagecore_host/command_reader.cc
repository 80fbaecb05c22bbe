#include "tests/e2e/pagecore_host/command_reader.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <sstream>

#include "ceflib/common/browser/pc_web_view.h"
#include "tests/e2e/pagecore_host/event_log.h"

namespace pagecore_host {

CommandReader::CommandReader(EventLog* log, PCWebView* view)
    : log_(log),
      view_(view),
      notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
}

void CommandReader::ReadAvailable() {
  char buffer[4096];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
  if (n <= 0) {
    notifier_->setEnabled(false);
    return;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty())
      Run(line);
  }
}

void CommandReader::Run(const std::string& line) {
  log_->Write("command", {{"line", EventLog::JsonText(line.c_str())}});
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "zoom") {
    int width = 0, height = 0;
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
