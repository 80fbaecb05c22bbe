// The update worker's command line: seventeen --key=value options, each one argument.
#pragma once

#include <cstdint>
#include <string>

struct RunnerOptions {
  uint32_t pid = 0;  // the process the worker serves and reports to
  std::string identity;
  std::string instance_name;
  std::string app_name;
  std::string app_version;
  std::string target_version;
  std::string download_url;
  std::string download_md5;
  std::string strategy;
  std::string dump;
  std::string mid;
  std::string vesper_bid;
  std::string vesper_host;
  std::string exe_path;
  bool isInstall = false;
  bool debug = false;
  bool enable_online_log = true;

  bool Silent() const { return strategy == "silent"; }
};

// Unknown options and arguments without "--" or "=" are ignored; a --pid that is not a
// positive decimal number leaves pid 0.
RunnerOptions ParseRunnerOptions(int argc, const char* const* argv);
