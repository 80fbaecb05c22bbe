// The crash client of one process: registers with the crash server (process id and custom
// entries), lets the server trace this process so its debugger can attach, and on a fatal
// signal asks the server for a dump, waits a bounded time for the answer and lets the
// process end with the signal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/crashkit/client_info.h"

namespace crashkit {

class ExceptionHandler {
 public:
  // Called before the dump is asked for; false skips the dump.
  using FilterCallback = bool (*)(void* context);
  // Called after the server answered (or did not): the dump folder, the dump's id.
  using MinidumpCallback = bool (*)(const wchar_t* dump_path,
                                    const wchar_t* minidump_id,
                                    void* context,
                                    bool succeeded);

  enum HandlerType { HANDLER_NONE = 0, HANDLER_EXCEPTION = 1, HANDLER_ALL = 7 };
  enum DumpType { MiniDumpNormal = 0 };

  ExceptionHandler(const std::wstring& dump_path,
                   FilterCallback filter,
                   MinidumpCallback callback,
                   void* callback_context,
                   int handler_types,
                   DumpType dump_type,
                   const wchar_t* pipe_name,
                   const CustomClientInfo* custom_info);
  ~ExceptionHandler();

  ExceptionHandler(const ExceptionHandler&) = delete;
  ExceptionHandler& operator=(const ExceptionHandler&) = delete;

  // True when the server accepted the registration.
  bool IsOutOfProcess() const { return fd_ >= 0; }
  // Asks the server for a dump of this (running) process now and waits for it, bounded;
  // then calls the dump callback. True when the server wrote the dump.
  bool WriteMinidump();
  // Asks the server to upload the crash with this id (the server decides what to do).
  bool RequestUpload(uint32_t crash_id);
  // How long a crashing process waits for its dump (30 s unless changed).
  static void set_dump_wait_ms(int milliseconds);

 private:
  static void OnFatalSignal(int signal_number);
  // Sends the dump request and waits for the answer; async-signal-safe. Fills the dump's
  // id (at most id_capacity - 1 characters) and answers whether it was written.
  bool RequestDumpAndWait(wchar_t* dump_id, int id_capacity) const;
  bool Register(const std::wstring& pipe_name, const CustomClientInfo* custom_info);

  std::wstring dump_path_;
  FilterCallback filter_;
  MinidumpCallback callback_;
  void* context_;
  int fd_ = -1;
};

}  // namespace crashkit
