// Bounds on texts that pass between a page and the browser process: the host's answer to a
// capture request and the lines a page writes to the engine's log. Pure functions, any
// thread.
#pragma once

#include <cstddef>
#include <string>

namespace pagecore {

// The host's capture answer lives in a buffer of this many bytes.
constexpr size_t kCaptureAnswerSize = 256;
// The answer text: the buffer up to its first NUL, never past its 256 bytes (a host that
// fills the buffer leaves no NUL).
std::string CaptureAnswerText(const char (&buffer)[kCaptureAnswerSize]);

// A page's log line holds at most this many bytes.
constexpr size_t kMaxPageLogLine = 1023;
// The line as written: CR and LF become blanks (a page cannot forge further log lines) and
// the text is cut to kMaxPageLogLine bytes, never inside a UTF-8 character.
std::string SanitizePageLogLine(const std::string& line);

}  // namespace pagecore
