// Writes the crash user-information file that a crash report reads: {"uid","cid"} of the
// signed-in student and the class entered, scrambled with the shared seven-character key
// (config.json's "crash_user_info_key", else the crash kit's default) into
// crashkit::UserInfoFilePath() (the temporary folder's, or the runtime folder's when the
// temporary folder is shared with other users). The file is 0600 and replaced
// whole (an O_EXCL temporary beside it, renamed into place), so a reader never sees half a
// file and a link planted at the name is replaced, never followed.
//
// Called by the browser handler when a page reports the user id or enters a class; any
// thread (one lock around the two ids and the write).
#pragma once

#include <mutex>
#include <string>

namespace comm {

class CrashUserInfoFile {
 public:
  static CrashUserInfoFile* GetInstance();

  // Store one id and rewrite the file with both; false when the write failed.
  bool SetUid(const std::string& uid);
  bool SetCid(const std::string& cid);

  // The file's content for these ids under |key|: compact JSON, scrambled.
  static std::string Encode(const std::string& uid, const std::string& cid, const std::string& key);
  // The key in use: config "crash_user_info_key" when it has seven characters, else the
  // crash kit's default.
  static std::string Key();

  // Where the file goes (tests point it elsewhere; empty: the crash kit's path).
  void SetPathForTesting(const std::string& path);

 private:
  CrashUserInfoFile() = default;
  bool WriteLocked();

  std::mutex mutex_;
  std::string uid_;
  std::string cid_;
  std::string path_for_testing_;
};

}  // namespace comm
