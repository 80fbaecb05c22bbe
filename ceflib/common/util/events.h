// The one-line log-and-report calls used all over the browser-host library (util::SC and
// its variants), the signed-in user id the reporters carry, the app-event front end, the
// debugger echo and the process-message sender. None of them waits for the network: they
// copy their arguments and hand them to the reporters' loops.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

namespace util {

// An info log line "name text" (when log is true) and a custom event whose text is the
// caller's text, " time:" and the local time "YYYY-MM-DD hh:mm:ss.mmm". Without a text
// (null) the event text is empty. Texts longer than kMaxEventText bytes are cut.
void SC(const std::string& name, const char* text, bool log = true);
void SCString(const std::string& name, const std::string& text, bool log = true);
// A custom event with the data as it is: no time stamp, no log line.
void SCEvent(const std::string& name, const std::string& data);
// Hands the pairs to the reporter, which sends nothing; echoed in debug mode.
void SCKeyValues(const std::string& name, const std::map<std::string, std::string>& values);
// Sets the custom-event reporter up from the configuration, once per process.
void InitSC();

// The signed-in user id: stored, handed to the reporter and reported as "setUID".
void SetUID(const std::string& uid);
// The configuration's "uid" when it has one, else the stored id.
std::string GetUID();

// An app event; the parameters gain "os":"windows_desktop" when they are a JSON object
// without "os". Sets the app-event reporter up until the user and device are known.
void TuvoEvent(const std::string& name, const std::string& params);

// Formats into a 1024-byte buffer (at most 1023 characters) and passes the text to the
// debugger output; no line end is added.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char* format, va_list args);

// The custom-event text limit: collector queries stay small and never carry whole bodies.
constexpr size_t kMaxEventText = 2048;

// The time stamp of util::SC for a moment in milliseconds since 1970 (local time).
std::string FormatEventTime(uint64_t ms);

// Sends a process message to the target process through the browser's main frame. Works
// with the engine layer's browser reference (anything with operator bool and a
// GetMainFrame() whose result has operator bool and SendProcessMessage(target, message)).
// An empty reference or a browser without a main frame sends nothing.
template <typename BrowserRef, typename Target, typename Message>
void SendProcessMessage(const BrowserRef& browser, Target target, const Message& message) {
  if (!browser)
    return;
  auto frame = browser->GetMainFrame();
  if (!frame)
    return;
  frame->SendProcessMessage(target, message);
}

}  // namespace util
