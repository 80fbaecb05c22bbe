/*
 * Turns one dump file into a report and sends it on the calling thread, which stays blocked
 * through the pauses between attempts. The fields are gathered once, before the first attempt, so
 * each retry carries the same uuid and values. Missing user information only shortens the report;
 * a missing dump file stops it before anything is sent.
 */
#include "app/crash/crash_upload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/crash/crash_client.h"
#include "app/crash/crash_settings.h"
#include "base/common/utf8.h"
#include "ceflib/common/browser/page_core_api.h"
#include "platform/crashkit/user_info_file.h"

namespace {

// Entry n is the pause after attempt n + 1. The last attempt has none, so raising kAttempts needs
// one more entry here for each added attempt.
constexpr int kRetryDelaysMs[] = {2000, 4000};
constexpr int kAttempts = 3;

void Log(const std::string& text) {
  crashLog(text);
}

}  // namespace

std::wstring crashUuidOf(const std::wstring& dumpPath) {
  const size_t slash = dumpPath.find_last_of(L"/\\");
  const std::wstring name = slash == std::wstring::npos ? dumpPath : dumpPath.substr(slash + 1);
  // Cuts at the first ".dmp", and a name without it is kept whole, since substr accepts npos as
  // its length.
  return name.substr(0, name.find(L".dmp"));
}

std::wstring crashProcessTypeOf(const crashkit::ClientInfo& client) {
  std::wstring type = L"Other";
  for (const crashkit::CustomInfoEntry& entry : client.GetCustomInfo()) {
    // No break here: a later "ptype" entry replaces an earlier one.
    if (entry.name == L"ptype")
      type = entry.value;
  }
  return type;
}

crashkit::ReportParameters crashReportParameters(const CrashWorkItem& item) {
  crashkit::ReportParameters parameters = {
      {L"uuid", crashUuidOf(item.dumpPath)},
      {L"ptype", item.processType},
      {L"platform", L"win32"},
      {L"version", crashHostValue(&PageCore_GetAppVersion)},
      {L"product", crashHostValue(&PageCore_GetAppNameID)},
      {L"machineId", crashHostValue(&PageCore_GetMachineID)},
  };
  std::string content;
  if (!crashkit::ReadOwnedFile(crashkit::UserInfoFilePath(), &content) || content.empty())
    return parameters;
  // The file's content has to be passed through ScrambleUserInfo with the key before it parses as
  // JSON. If the result is not an object, the report goes out with the six fields above.
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromStdString(crashkit::ScrambleUserInfo(content, crashUserInfoKey())));
  const QJsonObject info = document.object();
  if (!document.isObject() || info.isEmpty())
    return parameters;
  // Both ids are added once the object has any member. With only "uid" present as a string,
  // class_id is still sent, but empty.
  auto member = [&info](const char* key) {
    const QJsonValue value = info.value(key);
    return value.isString() ? value.toString().toStdWString() : std::wstring();
  };
  parameters.emplace_back(L"vararor_id", member("uid"));
  parameters.emplace_back(L"class_id", member("cid"));
  return parameters;
}

int uploadCrashDump(const CrashWorkItem& item, const std::string& reportAddress) {
  const std::string path = plat::WideToUtf8(item.dumpPath);
  struct stat info {};
  if (path.find(".dmp") == std::string::npos || stat(path.c_str(), &info) != 0) {
    Log("crash file error: " + path + " \n");
    return -1;
  }
  const std::wstring uuid = crashUuidOf(item.dumpPath);
  crashkit::CrashReportSender sender(crashDumpFolder() + L"/update_crash_reporter.cfg");
  sender.set_insecure_test_host(crashInsecureTestHost());
  const crashkit::ReportParameters parameters = crashReportParameters(item);
  const crashkit::ReportParameters files = {{L"upload_file_minidump", item.dumpPath}};
  int result = crashkit::RESULT_FAILED;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    Log("crash try uploading the " + std::to_string(attempt) +
        " time uuid: " + plat::WideToUtf8(uuid) + " \n");
    result = sender.SendCrashReport(plat::Utf8ToWide(reportAddress), parameters, files, nullptr);
    // Only RESULT_FAILED is tried again; any other result ends the loop at once. With three
    // failures the order is send, 2 s, send, 4 s, send, and the break on the last attempt also
    // keeps the index within the delay table.
    if (result != crashkit::RESULT_FAILED || attempt == kAttempts)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelaysMs[attempt - 1]));
  }
  Log("crash report response: " + std::to_string(result) + " \n");
  return result;
}
