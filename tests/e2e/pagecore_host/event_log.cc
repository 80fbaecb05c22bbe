/*
 * Builds each event as one string, writes it in a single call and flushes it. Write escapes the
 * names itself but takes field values as ready JSON, so callers pass texts through JsonText first.
 */
#include "tests/e2e/pagecore_host/event_log.h"

namespace pagecore_host {

EventLog::EventLog(const std::string& path)
    : file_(path.empty() ? stdout : std::fopen(path.c_str(), "ae")), own_(!path.empty()) {
  // A file that can't be opened falls back to stdout, which the destructor must not close.
  if (!file_) {
    file_ = stdout;
    own_ = false;
  }
}

EventLog::~EventLog() {
  if (own_)
    std::fclose(file_);
}

void EventLog::Write(const std::string& call,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line = "{\"call\":" + JsonText(call.c_str());
  for (const auto& field : fields)
    line += "," + JsonText(field.first.c_str()) + ":" + field.second;
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string EventLog::JsonText(const char* text) {
  std::string out = "\"";
  for (const char* p = text ? text : ""; *p; ++p) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and get escaped as control
    // characters.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace pagecore_host
