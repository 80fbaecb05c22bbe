// UpdateInitConfig: the update agent's configuration, read from the JSON text handed to
// InitSdk. Absent keys leave their members as they were, so a retry after a failed
// InitSdk keeps what the earlier text set.
#pragma once

#include <string>

struct UpdateInitConfig {
  std::string app_name;
  std::string app_version;
  std::string identity;
  std::string instance_name;
  std::string app_path;
  std::string exe_path;
  std::string worker_path;
  std::string dump_server;
  std::string target_version;
  std::string mid;
  bool debug = false;
  bool isInstall = false;
  bool enable_online_log = true;
  std::string download_url;
  std::string download_md5;
  std::string strategy;
  std::string vesper_bid;
  std::string vesper_host;

  // Under "silent" (exactly) the agent opens no message channel.
  bool Silent() const { return strategy == "silent"; }
};

// Copies the keys of the JSON object into the configuration. False when the text is no
// JSON object, a string key holds something other than a string, or a required string
// is empty afterwards. A boolean counts as true only for the JSON literal true.
bool ReadUpdateConfig(const char* text, UpdateInitConfig* config);
