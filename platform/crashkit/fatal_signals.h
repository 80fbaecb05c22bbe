// Fatal-signal plumbing shared by the two crash clients: handlers for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT that run on an alternate stack (so a stack overflow is still
// reported), and the way back to the default action once a crash has been recorded.
#pragma once

namespace crashkit {

using FatalSignalHandler = void (*)(int signal_number);

// Installs the handler for the five fatal signals, remembering the previous actions, and
// gives the calling thread an alternate signal stack. One handler per process; a second
// call replaces the first. Other threads that may overflow their stack (the main thread at
// least) need InstallAlternateSignalStack of their own.
bool InstallFatalSignalHandlers(FatalSignalHandler handler);
// Gives the calling thread an alternate signal stack unless it has one; the stack is freed
// when the thread ends. Without one a stack overflow cannot be reported.
void InstallAlternateSignalStack();
// Puts the previous actions back.
void RestoreFatalSignalHandlers();
// From inside a handler: restores the default action and raises the signal again, so the
// process ends as it would have without us.
void ReraiseWithDefaultAction(int signal_number);

// Async-signal-safe text helpers for handlers.
void AppendText(char* buffer, int capacity, int* length, const char* text);
void AppendNumber(char* buffer, int capacity, int* length, long long value);
// Appends the wide text as UTF-8.
void AppendWideText(char* buffer, int capacity, int* length, const wchar_t* text);

}  // namespace crashkit
