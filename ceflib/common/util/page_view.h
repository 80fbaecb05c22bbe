// The identity messages of a start besides the event streams: one page-view report to the
// monitoring collector (the host asks once per start) and the crash keys the engine's crash
// reporter attaches to its reports. Both carry the business id, machine id, process type
// and program file version.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// The process type name ("browser" in the browser process); empty until set.
void SetProcessTypeName(const std::string& name);
std::string GetProcessTypeName();

// Sends the page view and waits for it (at most 10 s); the outcome is not looked at.
void SendPageView();
// Sends the page view from the page-view worker loop and returns at once.
void SendPageViewAsync();
// Waits until the page views queued so far have been sent (tests, orderly exit).
void WaitForPageViews();

// The page-view address for a moment (seconds since 1970).
std::string BuildPageViewUrl(uint64_t timestamp_seconds);

// The signed-in user id (util::GetUID); empty when none.
std::string SignedInUserId();

// Sets the crash keys in order: bid, ev_type, vesper_web_id, process_type, version,
// context (only with a signed-in user), crash_type.
void SetCrashKeys();
// The same with the given signed-in user id (empty: none).
void SetCrashKeysForUser(const std::string& uid);

}  // namespace util
