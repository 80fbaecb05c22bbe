// A process's command line: the program, switches ("--name" or "--name=value") and
// positional arguments. Everything after a lone "--" is an argument.
#pragma once

#include <map>
#include <vector>

#include "include/cef_base.h"

class CefCommandLine : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The command line of this process, read once from /proc/self/cmdline (or set by
  // CefExecuteProcess/CefInitialize from the main arguments). Read-only.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  bool IsValid() const { return true; }
  bool IsReadOnly() const { return read_only_; }
  CefRefPtr<CefCommandLine> Copy();

  void InitFromArgv(int argc, const char* const* argv);
  // Splits the text like a shell would (blanks separate, double quotes group, a backslash
  // before a quote escapes it).
  void InitFromString(const CefString& command_line);
  void Reset();

  void GetArgv(std::vector<CefString>& argv);
  // Program, switches, arguments joined with blanks; parts holding blanks are quoted.
  CefString GetCommandLineString();
  CefString GetProgram();
  void SetProgram(const CefString& program);

  bool HasSwitches();
  // Switch names are matched lowercase, with any leading "-", "--" removed.
  bool HasSwitch(const CefString& name);
  CefString GetSwitchValue(const CefString& name);
  void GetSwitches(SwitchMap& switches);
  void AppendSwitch(const CefString& name);
  void AppendSwitchWithValue(const CefString& name, const CefString& value);

  bool HasArguments();
  void GetArguments(ArgumentList& arguments);
  void AppendArgument(const CefString& argument);
  // Puts the wrapper in front of the program (e.g. a debugger).
  void PrependWrapper(const CefString& wrapper);

  CefCommandLine();

 private:
  void AppendRaw(const std::string& arg, bool parse_switches);
  static std::string NormalizeSwitch(const std::string& name);

  bool read_only_ = false;
  std::vector<std::string> argv_;  // program, then switches and arguments in order
  std::map<std::string, std::string> switches_;
  size_t begin_args_ = 1;  // index in argv_ where the arguments start
  IMPLEMENT_REFCOUNTING(CefCommandLine);

 public:
  // Layer-internal: sets this process's global command line (read-only copy).
  static void SetGlobalCommandLine(int argc, const char* const* argv);
};
