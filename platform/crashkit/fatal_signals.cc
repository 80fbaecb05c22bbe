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
  FatalSignalHandler handler = g_handler;
  if (handler)
    handler(signal_number);
  ReraiseWithDefaultAction(signal_number);
}

void EnsureAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
    return;
  // Kept for the life of the thread: a handler may run on it at any time.
  const size_t size = 64 * 1024;
  stack_t stack{};
  stack.ss_sp = malloc(size);
  stack.ss_size = size;
  if (stack.ss_sp)
    sigaltstack(&stack, nullptr);
}

}  // namespace

bool InstallFatalSignalHandlers(FatalSignalHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureAlternateStack();
  g_handler = handler;
  if (g_installed)
    return true;
  struct sigaction action {};
  action.sa_sigaction = &Dispatch;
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
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

void AppendText(char* buffer, int capacity, int* length, const char* text) {
  while (*text && *length < capacity - 1)
    buffer[(*length)++] = *text++;
  buffer[*length] = '\0';
}

void AppendNumber(char* buffer, int capacity, int* length, long long value) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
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
