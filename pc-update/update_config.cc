/*
 * Fills an UpdateInitConfig from JSON by walking two tables that pair each key name with the
 * member it sets. Strings are copied first, then booleans, and the required strings are checked
 * last, on the configuration rather than on the text. Members are written as the walk goes on, so
 * a false result can leave some of them already changed.
 */
#include "pc-update/update_config.h"

#include <rapidjson/document.h>

#include <cstring>

#include "base/os/json_depth.h"

namespace {

struct StringKey {
  const char* name;
  std::string UpdateInitConfig::*member;
  bool required;
};

const StringKey kStringKeys[] = {
    {"app_name", &UpdateInitConfig::app_name, true},
    {"app_version", &UpdateInitConfig::app_version, true},
    {"identity", &UpdateInitConfig::identity, true},
    {"instance_name", &UpdateInitConfig::instance_name, true},
    {"app_path", &UpdateInitConfig::app_path, true},
    {"exe_path", &UpdateInitConfig::exe_path, true},
    {"worker_path", &UpdateInitConfig::worker_path, true},
    {"dump_server", &UpdateInitConfig::dump_server, false},
    {"target_version", &UpdateInitConfig::target_version, true},
    {"mid", &UpdateInitConfig::mid, false},
    {"download_url", &UpdateInitConfig::download_url, true},
    {"download_md5", &UpdateInitConfig::download_md5, true},
    {"strategy", &UpdateInitConfig::strategy, true},
    {"vesper_bid", &UpdateInitConfig::vesper_bid, false},
    {"vesper_host", &UpdateInitConfig::vesper_host, false},
};

struct BoolKey {
  const char* name;
  bool UpdateInitConfig::*member;
};

const BoolKey kBoolKeys[] = {
    {"debug", &UpdateInitConfig::debug},
    {"isInstall", &UpdateInitConfig::isInstall},
    {"enable_online_log", &UpdateInitConfig::enable_online_log},
};

}  // namespace

bool ReadUpdateConfig(const char* text, UpdateInitConfig* config) {
  // RapidJSON's default Parse recurses once per nested array or object, so the nesting test has to
  // come before it.
  if (!text || !plat::JsonNestingWithin(text, std::strlen(text)))
    return false;
  rapidjson::Document document;
  document.Parse(text);
  if (document.HasParseError() || !document.IsObject())
    return false;
  for (const StringKey& key : kStringKeys) {
    auto it = document.FindMember(key.name);
    if (it == document.MemberEnd())
      continue;
    if (!it->value.IsString())
      return false;
    // Every value ends up on a command line, which cannot carry a NUL: a value holding
    // one is refused rather than cut short.
    const std::string value(it->value.GetString(), it->value.GetStringLength());
    if (value.find('\0') != std::string::npos)
      return false;
    config->*key.member = value;
  }
  for (const BoolKey& key : kBoolKeys) {
    auto it = document.FindMember(key.name);
    if (it != document.MemberEnd())
      config->*key.member = it->value.IsTrue();
  }
  // With app_name already "demo", a text without that key passes, while "app_name": "" overwrites
  // it and fails.
  for (const StringKey& key : kStringKeys) {
    if (key.required && (config->*key.member).empty())
      return false;
  }
  return true;
}
