/*
 * Routes five fatal signals to one replaceable handler, then lets the default action end the
 * process. Installing and restoring share the saved actions and the handler pointer under a mutex,
 * while the dispatcher reads the pointer without it. Alternate stacks belong to single threads and
 * outlast a restore. The text helpers build strings in caller-owned buffers without allocating, so
 * handlers can use them.
 */
#include "platform/crashkit/fatal_signals.h"

#include <signal.h>
#include <stdlib.h>

#include <mutex>

namespace crashkit {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

std::mutex g_mutex;
FatalSignalHandler g_handler = nullptr;
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

void Dispatch(int signal_number, siginfo_t*, void*) {
  // Read without the mutex: locking one is not async-signal-safe, and the interrupted thread might
  // already hold it.
  FatalSignalHandler handler = g_handler;
  if (handler)
    handler(signal_number);
  ReraiseWithDefaultAction(signal_number);
}

// The alternate stack this thread installed: kept while the thread runs (a handler may run
// on it at any time), taken down and freed when the thread ends.
struct ThreadAlternateStack {
  void* memory = nullptr;
  ~ThreadAlternateStack() {
    if (!memory)
      return;
    // Disabled before the memory is freed, or a late signal would run its handler on freed memory.
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    free(memory);
  }
};

}  // namespace

void InstallAlternateSignalStack() {
  // A stack already set up for this thread, by us or by others, is kept.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
    return;
  thread_local ThreadAlternateStack owned;
  const size_t size = 64 * 1024;
  stack_t stack{};
  stack.ss_sp = malloc(size);
  stack.ss_size = size;
  if (stack.ss_sp && sigaltstack(&stack, nullptr) == 0)
    owned.memory = stack.ss_sp;
  else
    free(stack.ss_sp);
}

bool InstallFatalSignalHandlers(FatalSignalHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  InstallAlternateSignalStack();
  // Set before the actions are hooked, so the first signal already finds it. Later calls stop
  // after this line; hooking again would save Dispatch itself as the previous action.
  g_handler = handler;
  if (g_installed)
    return true;
  struct sigaction action {};
  action.sa_sigaction = &Dispatch;
  // SA_ONSTACK moves the handler to the alternate stack, as an overflowed stack has no room for
  // its frame.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kFatalSignals[i], &action, &g_previous[i]) != 0)
      return false;
  }
  g_installed = true;
  return true;
}

void RestoreFatalSignalHandlers() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_installed)
    return;
  // The actions go back before the pointer is cleared, so a signal arriving in between still finds
  // its handler.
  for (int i = 0; i < kSignalCount; ++i)
    sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  g_installed = false;
  g_handler = nullptr;
}

void ReraiseWithDefaultAction(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  // A signal is blocked while its own handler runs; without this the raise would stay pending
  // until the handler returned.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

void AppendText(char* buffer, int capacity, int* length, const char* text) {
  // *length is the index of the terminator and moves with each append. One byte is reserved for
  // it, so a capacity of 64 holds 63 characters and the rest is dropped.
  while (*text && *length < capacity - 1)
    buffer[(*length)++] = *text++;
  buffer[*length] = '\0';
}

void AppendWideText(char* buffer, int capacity, int* length, const wchar_t* text) {
  for (; text && *text; ++text) {
    // Each wchar_t is taken as a whole code point: U+4F60 becomes the bytes E4 BD A0. Values past
    // 0x10FFFF become '?', and null text adds nothing.
    const unsigned long code = static_cast<unsigned long>(*text);
    char bytes[5] = {};
    if (code < 0x80) {
      bytes[0] = static_cast<char>(code);
    } else if (code < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (code >> 12));
      bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
      bytes[0] = static_cast<char>(0xF0 | (code >> 18));
      bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes[0] = '?';
    }
    AppendText(buffer, capacity, length, bytes);
  }
}

void AppendNumber(char* buffer, int capacity, int* length, long long value) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  // Negating as unsigned keeps the smallest long long from overflowing.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  // Digits come out last first and are reversed below: -45 is gathered as '5', '4', '-'. The loop
  // runs at least once, so zero gives "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude && count < 23);
  if (negative)
    digits[count++] = '-';
  char text[24];
  for (int i = 0; i < count; ++i)
    text[i] = digits[count - 1 - i];
  text[count] = '\0';
  AppendText(buffer, capacity, length, text);
}

}  // namespace crashkit
