// CloudControl: lets the monitoring service ask this client for its log files. Once
// started (while the cloud setting "cloud_control" is on) it polls the service on its own
// StepTimer thread; for every command of type "file" it packs the program's log folder and
// the real-time SDK's log folder into a ZIP archive and uploads it as a multipart form.
//
// Poll:   GET {vesper_host}/monitor/collect/c/cloudcontrol/get/?&aid=A&device_id=D
//         -> {"configs":{"cloud_commands":[{"type":"file","command_id":7,
//                                             "params":"{\"relativeFilename\":\"x\"}"}]}}
// Upload: POST {vesper_host}/monitor/collect/c/cloudcontrol/file/ with
//         Content-Type "multipart/form-data; boundary=B" and the body of BuildUploadBody.
//
// Working files live in the upload folder U = cache folder + "/upload/": U + "logs" holds
// the copy of the logs, U + "cloud_control_<pid>_<YYYYMMDDhhmmss>.zip" the archive. The
// folder is emptied before collecting and after every upload, whatever happened, so no
// stale copy is ever sent. The archive takes the newest files first up to a size cap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/girder/http_client.h"
#include "ceflib/common/step_timer.h"

class CloudControl {
 public:
  static constexpr int64_t kMaxArchiveBytes = 50LL * 1024 * 1024;

  // The process-wide instance; its timer is stopped and joined when the host closes or
  // the library unloads.
  static CloudControl* Instance();

  explicit CloudControl(int64_t max_archive_bytes = kMaxArchiveBytes);
  ~CloudControl();

  // Starts polling every interval seconds; a second call changes nothing.
  void Start(int32_t interval_seconds);
  // Stops the timer and waits for a poll in progress.
  void Stop();

  // One poll: ask for commands and upload what they ask for (on the timer thread).
  void Poll();
  // Adds the pending file of every "file" command of a poll response.
  void ParseCommands(const std::string& text);
  // Uploads one archive per pending command, in ascending id, then forgets them all.
  void UplodCloudControlFile();
  // Copies the program's and the SDK's log folders into upload_dir + "logs".
  void CollectLogs(const std::string& upload_dir);
  // Makes the archive of the collected logs; its path, or empty on failure.
  std::string ZipLogs(const std::string& relative_filename);
  // The multipart body as three parts: the fields and the file's head, the archive itself
  // (read from disk while it is sent) and the closing delimiter. Empty when the archive
  // cannot be read or is empty.
  std::vector<girder::BodyPart> BuildUploadBody(const std::string& archive_path,
                                                int32_t command_id,
                                                const std::string& boundary);

  const std::map<int32_t, std::string>& pending_files() const { return pending_files_; }
  int32_t interval() const { return interval_; }

  // The upload folder U, with its trailing "/".
  static std::string UploadDir();

 private:
  int64_t max_archive_bytes_;
  std::mutex start_mutex_;
  int32_t interval_ = 60;
  std::unique_ptr<StepTimer> timer_;
  // Touched only on the timer thread (or a test's thread calling Poll directly).
  std::map<int32_t, std::string> pending_files_;
  std::unique_ptr<girder::HttpClient> client_;
};
