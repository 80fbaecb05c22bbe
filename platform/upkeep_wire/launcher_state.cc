/*
 * Loads and saves the launcher's folder names as JSON. Both readers go through ParseObject and
 * pass each name through NormalizePathPiece, so a name reaches the caller only as one checked
 * component behind "/". The writer does no such check and stores the config's strings as they are.
 */
#include "platform/upkeep_wire/launcher_state.h"

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>

#include "base/common/json_escape.h"
#include "base/common/names.h"
#include "base/common/utf8.h"
#include "base/os/private_files.h"

const char kLauncherStateFile[] = "launcherConfig.json";

namespace {

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    return false;
  content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ParseObject(const std::string& path, rapidjson::Document* document) {
  std::string text;
  if (!ReadWholeFile(path, &text))
    return false;
  document->Parse(text.c_str(), text.size());
  return !document->HasParseError() && document->IsObject();
}

}  // namespace

// Drops at most one leading separator, so "\main" becomes "/main", while "//main" still holds a
// "/" and is refused. The output is written only on success.
bool NormalizePathPiece(const std::string& raw, std::string* piece) {
  std::string name = raw;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
    name.erase(0, 1);
  // The state file is written back as UTF-8: a name that is not would come back as another
  // name, and the folder it chose would be lost.
  if (!plat::IsPlainName(name) || !plat::IsUtf8(name))
    return false;
  *piece = "/" + name;
  return true;
}

bool ReadLauncherState(const std::string& path, LauncherConfig* config) {
  rapidjson::Document document;
  if (!ParseObject(path, &document))
    return false;
  struct Member {
    const char* key;
    std::string LauncherConfig::*field;
  };
  // Ties each JSON key to the field it fills, so one loop applies the same checks to all four.
  static const Member kMembers[] = {
      {"appname", &LauncherConfig::appname},
      {"midpath", &LauncherConfig::midpath},
      {"curpath", &LauncherConfig::curpath},
      {"backpath", &LauncherConfig::backpath},
  };
  // Work on a copy: a refusal at a later member must not leave the caller with half of the file's
  // names.
  LauncherConfig read = *config;
  for (const Member& member : kMembers) {
    auto it = document.FindMember(member.key);
    if (it == document.MemberEnd() || !it->value.IsString())
      return false;
    // Taking the explicit length keeps an embedded NUL in the string, so the name check sees it
    // instead of a shortened name.
    std::string raw(it->value.GetString(), it->value.GetStringLength());
    if (!NormalizePathPiece(raw, &(read.*member.field)))
      return false;
  }
  // Compared after normalizing, so "\new" and "/new" count as the same folder.
  if (read.curpath == read.backpath)
    return false;
  *config = read;
  return true;
}

std::string LauncherStateJson(const LauncherConfig& config) {
  std::string out = "{\"appname\":";
  plat::AppendJsonString(out, config.appname);
  out += ",\"midpath\":";
  plat::AppendJsonString(out, config.midpath);
  out += ",\"curpath\":";
  plat::AppendJsonString(out, config.curpath);
  out += ",\"backpath\":";
  plat::AppendJsonString(out, config.backpath);
  out += "}";
  return out;
}

bool WriteLauncherState(const std::string& path, const LauncherConfig& config) {
  int error = 0;
  // The error code is dropped here; callers learn only whether the write succeeded.
  return plat::WriteFileReplacing(path, LauncherStateJson(config), 0644, &error);
}

bool ReadProgramName(const std::string& config_json_path, std::string* appname) {
  rapidjson::Document document;
  if (!ParseObject(config_json_path, &document))
    return false;
  auto it = document.FindMember("app");
  if (it == document.MemberEnd() || !it->value.IsString())
    return false;
  std::string raw(it->value.GetString(), it->value.GetStringLength());
  if (raw.empty())
    return false;
  // The name is joined behind a separator; a leading one of its own is not allowed.
  if (raw[0] == '/' || raw[0] == '\\')
    return false;
  // NormalizePathPiece would strip a leading separator and accept the rest, which is why it had to
  // be refused before this call.
  return NormalizePathPiece(raw, appname);
}
