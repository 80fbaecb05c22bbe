// The engine's diagnostics: plain lines on standard output, each message followed by a
// separately printed line break, so that callers and tests see exactly one line per report.
#ifndef ORRERY_NEXEL_LOG_H_
#define ORRERY_NEXEL_LOG_H_

namespace nexel {

// printf-style; prints the message, then "\n", then flushes standard output.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nexel

#endif  // ORRERY_NEXEL_LOG_H_
