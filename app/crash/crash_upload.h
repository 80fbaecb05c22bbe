// The upload of one crash dump from the crash-handler process: the report fields, the
// user-information file, and up to three attempts about 2 s and 4 s apart.
#pragma once

#include <string>

#include "platform/crashkit/client_info.h"
#include "platform/crashkit/crash_report_sender.h"

// One queued upload: the dump file and the crashed process's type, of any length.
struct CrashWorkItem {
  std::wstring dumpPath;
  std::wstring processType;
};

// The dump file's name without folder and without ".dmp" ("/x/abc-123.dmp" -> "abc-123");
// either separator.
std::wstring crashUuidOf(const std::wstring& dumpPath);
// The client's last "ptype" entry, else "Other".
std::wstring crashProcessTypeOf(const crashkit::ClientInfo& client);
// The report fields in order: uuid, ptype, platform, version, product, machineId and, when
// the user-information file yields them, vararor_id and class_id.
crashkit::ReportParameters crashReportParameters(const CrashWorkItem& item);
// Sends the dump (blocking, retries included); returns the last sender result, or -1 when
// the dump file is missing or not a ".dmp". The dump file stays.
int uploadCrashDump(const CrashWorkItem& item, const std::string& reportAddress);
