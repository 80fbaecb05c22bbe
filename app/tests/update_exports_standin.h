// A recording stand-in for PageCore's update commands and event reporter, linked into the
// dialog tests in place of PageCore's own: the update window manager's calls and every
// report the program makes are kept in order, from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace standin {

// Update commands by name ("UpdateStart", "UpdateExit", "UpdateCheckNewVersion(1)" ...).
std::vector<std::string> UpdateCalls();
// Reports as (event id, message).
std::vector<std::pair<std::string, std::string>> Reports();
bool Reported(const std::string& id, const std::string& message);
size_t ReportCount(const std::string& id);
void Clear();

}  // namespace standin
