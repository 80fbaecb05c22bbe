/*
 * Parses the command line with Boost and keeps three of the texts for the rest of the process.
 * ParseCommandLine fills local strings first and copies them to the shared store under its mutex
 * once parsing has succeeded. The getters go through Read, which hands back copies taken under the
 * same mutex. The type and channel name are not stored; they go straight to the caller.
 */
#include "extension/startup/options.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include <boost/program_options.hpp>

namespace extension {

namespace {

struct StoredOptions {
  std::mutex mutex;
  std::string ipcuuid;
  std::string mainprocessid;
  std::string parentprocessid;
};

StoredOptions& Stored() {
  // Never deleted, so the getters still work while static objects are being destroyed.
  static StoredOptions* stored = new StoredOptions();
  return *stored;
}

std::string Read(std::string StoredOptions::*field) {
  StoredOptions& s = Stored();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.*field;
}

}  // namespace

std::string ParseCommandLine(int argc, const char* const* argv, std::string* type) {
  namespace po = boost::program_options;
  std::string ipcuuid, mainprocessid, parsed_type, ipcname, parentprocessid;
  po::options_description description;
  // Each option's description is its own name.
  description.add_options()("ipcuuid", po::value<std::string>(&ipcuuid)->default_value(""),
                            "ipcuuid")(
      "mainprocessid", po::value<std::string>(&mainprocessid)->default_value(""), "mainprocessid")(
      "type", po::value<std::string>(&parsed_type)->default_value("extension"), "type")(
      "ipcname", po::value<std::string>(&ipcname)->default_value(""), "ipcname")(
      "parentprocessid", po::value<std::string>(&parentprocessid)->default_value(""),
      "parentprocessid");
  StoredOptions& s = Stored();
  try {
    po::variables_map values;
    // An empty positional description makes any positional argument an error.
    po::positional_options_description no_positional;
    po::store(
        po::command_line_parser(argc, argv).options(description).positional(no_positional).run(),
        values);
    // store only fills the map; notify is what writes the values and defaults into the local
    // strings.
    po::notify(values);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ipcuuid.clear();
    s.mainprocessid.clear();
    s.parentprocessid.clear();
    return std::string();
  }
  *type = parsed_type;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.ipcuuid = ipcuuid;
  s.mainprocessid = mainprocessid;
  s.parentprocessid = parentprocessid;
  // Also empty when --ipcname was not given, so an empty result alone does not prove a failed
  // parse.
  return ipcname;
}

std::string GetIpcUuid() {
  return Read(&StoredOptions::ipcuuid);
}

std::string GetMainProcessId() {
  return Read(&StoredOptions::mainprocessid);
}

std::string GetParentProcessIdText() {
  return Read(&StoredOptions::parentprocessid);
}

int ProcessIdFromText(const std::string& text) {
  // Stops at the first non-digit: "42x" gives 42.
  return std::atoi(text.c_str());
}

}  // namespace extension
