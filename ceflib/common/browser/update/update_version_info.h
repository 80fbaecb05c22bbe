// What the update service answers to a version check, how the answer is read, and which
// offers the client accepts. The reply looks like
//   {"code": 0, "message": "...", "data": {}}                       (no newer version)
//   {"code": 0, "message": "...", "data": {"tip_version_name": "3.4.0", "whats_new": "...",
//     "force_update": 0, "pre_download": 1, "download_url": "https://...", "md5": "<32 hex>"}}
#pragma once

#include <cstdint>
#include <string>

struct UpdateVersionInfo {
  int32_t code = 0;
  bool latest = false;  // "data" was an empty object
  std::string version;
  std::string whats_new;
  std::string strategy;
  std::string download_url;
  std::string md5;
  std::string message;
};

namespace update {

// Reads a reply body. False when it is not a JSON object (trailing commas allowed), lacks
// "code", "message" or "data", "data" is not an object, or a non-empty "data" lacks one of
// "tip_version_name", "whats_new", "force_update", "download_url", "md5". Integers of
// another JSON type read as 0, strings of another type as empty.
bool ParseVersionReply(const std::string& body, UpdateVersionInfo* info);

// "silent", "promot", "silent_icon" or "force" for the two reply flags.
std::string StrategyFor(int32_t force_update, int32_t pre_download);

// The version code of a dotted version: first * 100 + second * 10 + third, each part read
// as atoi reads it. False for fewer than three parts.
bool VersionCode(const std::string& version, int64_t* code);

// Whether an offer may be handed to the update worker: its download address is https (or
// plain http to |test_host|, the one configured test host, when that is not empty) and its
// checksum is 32 hexadecimal digits. The reply alone must not choose what gets installed.
bool IsAcceptableOffer(const UpdateVersionInfo& info, const std::string& test_host);

}  // namespace update
