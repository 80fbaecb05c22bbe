// LauncherConfig and the launcher's state file "launcherConfig.json": which of the two
// version folders under the common folder is current. The launcher reads and rewrites it
// on every start; the update worker flips it after unpacking a new version.
//
// File format: one compact JSON object of four strings in this order:
//   {"appname":"/Tutorly_Vararor","midpath":"/main","curpath":"/current","backpath":"/new"}
// Each value is one path component behind a separator ("\" is accepted when read and
// written back as "/"). A file whose four members are not all present, non-empty and
// valid, or whose curpath equals its backpath, is ignored whole: these names choose what
// gets deleted, so nothing but a single folder name inside the install may come from it.
#pragma once

#include <string>

struct LauncherConfig {
  std::string backpath = "/new";
  std::string curpath = "/current";
  std::string appname = "/Tutorly_Vararor";
  std::string midpath = "/main";
};

extern const char kLauncherStateFile[];

// Turns "\name", "/name" or "name" into "/name". False for an empty name, ".", "..", a
// name holding "..", "/", "\" or a NUL, or one that is not valid UTF-8.
bool NormalizePathPiece(const std::string& raw, std::string* piece);

// Reads the state file into the config; false (config untouched) when the file is
// missing, does not parse or is refused as a whole.
bool ReadLauncherState(const std::string& path, LauncherConfig* config);

// The compact JSON text of the state, members in the file's order.
std::string LauncherStateJson(const LauncherConfig& config);

// Writes the state through a temporary file and a rename; false when it cannot.
bool WriteLauncherState(const std::string& path, const LauncherConfig& config);

// The product's program name from a version's config.json (member "app"), as a piece
// "/name"; false when the file is missing, broken or has no usable name.
bool ReadProgramName(const std::string& config_json_path, std::string* appname);
