// The extension program's command line: five long options, every one with a default, all
// values texts. What the parse stores stays for the life of the process and is written
// before any other thread starts.
#pragma once

#include <string>

namespace extension {

// Parses --ipcuuid, --mainprocessid, --type, --ipcname and --parentprocessid (Boost's
// default style: "--name=value" or "--name value", an unambiguous prefix of a name is
// accepted). Fills *type (default "extension"), stores the other texts and returns the
// channel name. An option outside the table, a positional argument or a malformed option:
// the parser's message and an end of line on standard error, *type unchanged, every stored
// text empty, and an empty channel name.
std::string ParseCommandLine(int argc, const char* const* argv, std::string* type);

// The texts the last parse stored ("" before a parse or after a failed one).
std::string GetIpcUuid();
std::string GetMainProcessId();
std::string GetParentProcessIdText();

// A decimal id read as atoi does: leading digits after optional blanks and sign; 0 when
// the text does not start with a number.
int ProcessIdFromText(const std::string& text);

}  // namespace extension
