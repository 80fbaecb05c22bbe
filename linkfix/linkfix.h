// linkfix: renames the product's shortcuts (".desktop" files on the desktop and in the
// applications menu) from an old name to a new one after an update.
#pragma once

#include <map>
#include <string>

// Splits the whole command line at every "--"; each piece with an "=" gives a key and a
// value, both stripped of surrounding spaces. A later key replaces an earlier one.
std::map<std::string, std::string> ParseCommandLine(const std::string& command_line);

// Renames the three shortcut files that exist, never replacing an existing file. Names
// that are not plain names (empty, holding "/", "\\" or "..") are refused and nothing is
// renamed.
void RenameShortcuts(const std::string& desktop,
                     const std::string& programs,
                     const std::string& old_name,
                     const std::string& new_name);
