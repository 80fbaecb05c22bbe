/*
 * Keeps the latest user id and class id in memory and writes both out together whenever either is
 * set, so the file is rebuilt from memory and not edited. Each setter holds the lock from the
 * assignment to the end of the write, which keeps file order equal to call order.
 */
#include "ceflib/common/crash_user_info_file.h"

#include <json/json.h>

#include "base/os/private_files.h"
#include "ceflib/common/config.h"
#include "platform/crashkit/user_info_file.h"

namespace comm {

CrashUserInfoFile* CrashUserInfoFile::GetInstance() {
  static CrashUserInfoFile instance;
  return &instance;
}

bool CrashUserInfoFile::SetUid(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays stored even if the write fails, so the next successful write of either id carries it.
  uid_ = uid;
  return WriteLocked();
}

bool CrashUserInfoFile::SetCid(const std::string& cid) {
  std::lock_guard<std::mutex> lock(mutex_);
  cid_ = cid;
  return WriteLocked();
}

std::string CrashUserInfoFile::Encode(const std::string& uid,
                                      const std::string& cid,
                                      const std::string& key) {
  Json::Value object(Json::objectValue);
  object["uid"] = uid;
  object["cid"] = cid;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return crashkit::ScrambleUserInfo(Json::writeString(builder, object), key);
}

std::string CrashUserInfoFile::Key() {
  const std::string key = util::GetConfigString("crash_user_info_key");
  return key.size() == crashkit::kUserInfoKeyLength ? key : crashkit::kDefaultUserInfoKey;
}

void CrashUserInfoFile::SetPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_for_testing_ = path;
}

// The caller must hold mutex_; locking it again here would deadlock.
bool CrashUserInfoFile::WriteLocked() {
  const std::string path =
      path_for_testing_.empty() ? crashkit::UserInfoFilePath() : path_for_testing_;
  return plat::WriteFileReplacing(path, Encode(uid_, cid_, Key()), 0600, nullptr);
}

}  // namespace comm
