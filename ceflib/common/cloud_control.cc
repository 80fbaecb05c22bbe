/*
 * Polls the service on a timer thread, turns the reply into a map from command id to a relative
 * name, then copies, zips and posts the logs once per id. Poll drives this in a fixed order:
 * ParseCommands fills pending_files_, and UplodCloudControlFile works through it and clears it.
 * start_mutex_ covers only starting and stopping, not the map or the HTTP client. When the host
 * closes, the stopper registered by Instance stops the timer, and the upload loop asks the close
 * status before each command.
 */
#include "ceflib/common/cloud_control.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "base/common/utf8.h"
#include "base/common/zip_writer.h"
#include "base/girder/http_client.h"
#include "base/os/known_folder.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPollPath[] = "/monitor/collect/c/cloudcontrol/get/";
constexpr char kUploadPath[] = "/monitor/collect/c/cloudcontrol/file/";
constexpr char kCrlf[] = "\r\n";

// Each field is zero-padded to a fixed width, so names built from it sort by time: 9:07:02 ends in
// 090702, not 972.
std::string LocalTimeDigits() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

bool StartsWithDot(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

// One file that may enter the archive: path is where it is read from, entry its name inside the
// ZIP. Size counts toward the cap and mtime decides the order.
struct Candidate {
  std::string path;
  std::string entry;
  int64_t size = 0;
  int64_t mtime = 0;
};

// Regular files only, never through a symbolic link.
bool RegularFile(const std::string& path, Candidate* out) {
  // lstat describes a link itself rather than its target, so a link fails the S_ISREG test.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  out->size = static_cast<int64_t>(st.st_size);
  out->mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

// The names in |dir| that are UTF-8, sorted. Another name can neither reach the archive
// writer, which takes wide paths, nor be one of the archive's entry names, which are UTF-8:
// such a file is left out rather than failing the whole archive.
std::vector<std::string> SortedNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw. A folder that cannot be opened gives no names, and an error
  // on the way ends the loop with the names found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (plat::IsUtf8(name))
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file directly in the logs copy and every "*.log" one level below it.
std::vector<Candidate> ListLogFiles(const std::string& logs_dir) {
  std::vector<Candidate> out;
  for (const std::string& name : SortedNames(logs_dir)) {
    if (StartsWithDot(name))
      continue;
    const std::string path = logs_dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
      continue;
    // The lstat above makes a link to a folder fail this test too. It then goes to the file
    // branch, where RegularFile turns it down.
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& inner : SortedNames(path)) {
        // The length test must come before compare: for a name shorter than four characters,
        // size() - 4 would wrap around and compare would throw.
        if (StartsWithDot(inner) || inner.size() < 4 ||
            inner.compare(inner.size() - 4, 4, ".log") != 0)
          continue;
        Candidate c;
        c.path = path + "/" + inner;
        // The folder name stays in the entry, so files of the same name in two folders remain
        // distinct in the archive.
        c.entry = name + "/" + inner;
        if (RegularFile(c.path, &c))
          out.push_back(c);
      }
    } else {
      Candidate c;
      c.path = path;
      c.entry = name;
      if (RegularFile(c.path, &c))
        out.push_back(c);
    }
  }
  return out;
}

void EmptyFolder(const std::string& dir) {
  util::DeleteDirectoryContents(plat::Utf8ToWide(dir), true);
}

}  // namespace

CloudControl* CloudControl::Instance() {
  // At unload a transfer in flight is aborted before the poll it belongs to is joined.
  struct Holder {
    std::unique_ptr<CloudControl> control;
    ~Holder() {
      girder::AbortTransfers();
      control.reset();
    }
  };
  // Declared before the holder and therefore destroyed after it, as statics are destroyed in
  // reverse order.
  static std::mutex mutex;
  static Holder instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance.control) {
    instance.control = std::make_unique<CloudControl>();
    CloudControl* raw = instance.control.get();
    // Registered only when the instance is created, so one transition to closing calls Stop once
    // however often Instance was called.
    util::AddCloseStopper([raw] { raw->Stop(); });
  }
  return instance.control.get();
}

CloudControl::CloudControl(int64_t max_archive_bytes) : max_archive_bytes_(max_archive_bytes) {}

// Members are destroyed in reverse order, client_ and pending_files_ before timer_. The timer must
// be stopped first, or a running poll could use members that are already gone.
CloudControl::~CloudControl() {
  Stop();
}

void CloudControl::Start(int32_t interval_seconds) {
  std::lock_guard<std::mutex> lock(start_mutex_);
  // Stop leaves timer_ set, so this test also turns away a Start that follows a Stop: an object
  // polls for one period of its life only.
  if (timer_ || util::GetCloseStatus())
    return;
  interval_ = interval_seconds;
  int64_t ms = static_cast<int64_t>(interval_seconds) * 1000;
  // Computed in 64 bits, then fitted to the timer's 32-bit argument. 3,000,000 seconds would be
  // 3,000,000,000 ms and becomes 2,147,483,647; a negative interval becomes 0.
  ms = std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max());
  timer_ = std::make_unique<StepTimer>();
  timer_->Start(static_cast<int32_t>(ms), [this] { Poll(); });
}

void CloudControl::Stop() {
  // Held while the timer thread is joined, so nothing that Poll runs may take start_mutex_, and so
  // may not call Start or Stop; it would wait for itself.
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (timer_)
    timer_->Stop();
}

std::string CloudControl::UploadDir() {
  return util::GetCacheDirA() + "/upload/";
}

void CloudControl::Poll() {
  if (!client_)
    client_ = std::make_unique<girder::HttpClient>();
  const std::string url = util::GetVesperHost() + kPollPath + "?&aid=" + util::GetUpdateAid() +
                          "&device_id=" + std::to_string(util::GetDeviceId());
  std::string response;
  // A failed request leaves pending_files_ as it was, and the next timer step asks again.
  if (client_->GetWithTimeouts(url, response, 10, 10) != 0)
    return;
  ParseCommands(response);
  if (!pending_files_.empty())
    UplodCloudControlFile();
}

void CloudControl::ParseCommands(const std::string& text) {
  Json::Value root;
  if (!util::ParseJsonObject(text, &root))
    return;
  const Json::Value& configs = root["configs"];
  // Each type test comes before the next lookup by key, because JsonCpp does not accept such a
  // lookup on a number, string or array.
  if (!configs.isObject())
    return;
  const Json::Value& commands = configs["cloud_commands"];
  if (!commands.isArray())
    return;
  // "debug_settings" and "file_settings" are part of the document and not used here.
  for (const Json::Value& command : commands) {
    if (!command.isObject())
      continue;
    if (util::JsonString(command, "type") != "file")
      continue;
    const Json::Value& id = command["command_id"];
    if (!util::JsonIsInt(id))
      continue;
    Json::Value params;
    // "params" is a string that itself holds JSON, so it is parsed a second time. A command whose
    // inner text is not an object is passed over, and the others still count.
    if (!util::ParseJsonObject(util::JsonString(command, "params"), &params))
      continue;
    // Keyed by id, so a repeated command_id replaces the earlier name and leads to one upload.
    // With id 7 and relativeFilename "x" the map holds {7: "x"}.
    pending_files_[id.asInt()] = util::JsonString(params, "relativeFilename");
  }
}

void CloudControl::UplodCloudControlFile() {
  if (!client_)
    client_ = std::make_unique<girder::HttpClient>();
  for (const auto& [command_id, relative] : pending_files_) {
    // Asked before each archive, so closing does not start another round of copying and packing.
    // The commands left over are dropped by the clear below.
    if (util::GetCloseStatus())
      break;
    const std::string url = util::GetVesperHost() + kUploadPath;
    // The same boundary must reach both the header and the body, or the server could not split the
    // form.
    const std::string boundary = util::CreateGuidString();
    girder::HeaderMap headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    const std::string path = ZipLogs(relative);
    std::vector<girder::BodyPart> body;
    if (!path.empty())
      body = BuildUploadBody(path, command_id, boundary);
    // ZipLogs and BuildUploadBody both report failure by an empty result, which meets here. The
    // first failure ends the whole pass.
    if (body.empty()) {
      EmptyFolder(UploadDir());
      LogWithLevel(1, "UplodCloudControlFile: command_id:{} zip file failed", command_id);
      break;
    }
    // The archive is sent from disk as it is read, then removed with the rest.
    std::string response;
    client_->PostStreamed(url, headers, body, response);
    // Only after PostStreamed has returned, since the body names the archive by path and does not
    // hold its bytes.
    EmptyFolder(UploadDir());
    LogWithLevel(1, "UplodCloudControlFile: response{}", response);
  }
  // Runs after a break as well. A command is tried again only if a later poll response lists it.
  pending_files_.clear();
}

void CloudControl::CollectLogs(const std::string& upload_dir) {
  const std::wstring target = plat::Utf8ToWide(upload_dir + "logs");
  // Both sources go into one target folder, so ListLogFiles has a single tree to walk.
  util::CopyDirectory(plat::Utf8ToWide(util::GetLogDir()), target);
  const std::string local = plat::knownFolder(plat::KnownFolder::kLocalAppData);
  if (!local.empty())
    util::CopyDirectory(plat::Utf8ToWide(local + "/Agora"), target);
}

std::string CloudControl::ZipLogs(const std::string& /*relative_filename*/) {
  std::string upload = UploadDir();
  // Nothing of an earlier pass may ride along: start from an empty folder.
  if (util::IsDirectory(upload))
    EmptyFolder(upload);
  util::CreateDirectories(upload);
  CollectLogs(upload);
  const std::string logs = upload + "logs";

  // The archive lies beside the "logs" folder, not in it, so it is never listed as one of its own
  // entries.
  const std::string archive =
      upload + "cloud_control_" + std::to_string(getpid()) + "_" + LocalTimeDigits() + ".zip";
  plat::ZipHandle zip = plat::ZipCreate(plat::Utf8ToWide(archive));
  if (!zip) {
    util::DeleteFolderFiles(logs);
    return std::string();
  }
  // Newest first, up to the cap; a file that would pass it is left out.
  std::vector<Candidate> files = ListLogFiles(logs);
  std::stable_sort(files.begin(), files.end(),
                   [](const Candidate& a, const Candidate& b) { return a.mtime > b.mtime; });
  int64_t total = 0;
  for (const Candidate& file : files) {
    // Skips the file but goes on, so smaller, older files can still fill the space. With a cap of
    // 50 MB and files of 30, 25 and 15 MB, newest first, the first and third go in (45 MB). Sizes
    // are those before compression.
    if (total + file.size > max_archive_bytes_)
      continue;
    if (plat::ZipAdd(zip, plat::Utf8ToWide(file.path), file.entry) != 0) {
      LogWithLevel(1, "ZipAdd err: response{} {}", file.entry, file.path);
      // The handle is closed before the unfinished archive is deleted; a partial archive is never
      // returned.
      plat::ZipClose(zip);
      util::DeleteFile(plat::Utf8ToWide(archive));
      util::DeleteFolderFiles(logs);
      return std::string();
    }
    total += file.size;
  }
  int closed = plat::ZipClose(zip);
  util::DeleteFolderFiles(logs);
  if (closed != 0 || !util::PathExists(plat::Utf8ToWide(archive))) {
    util::DeleteFile(plat::Utf8ToWide(archive));
    return std::string();
  }
  return archive;
}

std::vector<girder::BodyPart> CloudControl::BuildUploadBody(const std::string& archive_path,
                                                            int32_t command_id,
                                                            const std::string& boundary) {
  struct stat st {};
  if (lstat(archive_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      access(archive_path.c_str(), R_OK) != 0) {
    return {};
  }
  // With boundary B each part opens with "--B" and the form ends with "--B--"; the header names
  // the bare B.
  const std::string delimiter = "--" + boundary;
  auto field = [&](const std::string& name, const std::string& value) {
    return delimiter + kCrlf + "Content-Disposition:form-data;name=\"" + name + "\"" + kCrlf +
           kCrlf + value + kCrlf;
  };
  std::string prefix;
  prefix += field("uid", "0");
  prefix += field("cid", std::to_string(command_id));
  prefix += field("status", "2");
  prefix += field("operate_time", std::to_string(static_cast<long long>(time(nullptr))));
  // The server sees the command's name, such as "7.zip" for command 7, whatever the archive is
  // called on disk. The empty line ends the part's head, and the archive's bytes follow directly.
  prefix += delimiter + kCrlf + "Content-Disposition:form-data;name=\"file\";filename=\"" +
            std::to_string(command_id) + ".zip\";filetype=\"zip\"" + kCrlf +
            "Content-Type:application/zip" + kCrlf + kCrlf;
  const std::string suffix = std::string(kCrlf) + kCrlf + delimiter + "--" + kCrlf;
  // Each part holds either text or a path, with the other left empty, and they are sent in this
  // order.
  return {{prefix, ""}, {"", archive_path}, {suffix, ""}};
}
