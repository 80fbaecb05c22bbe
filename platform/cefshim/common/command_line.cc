/*
 * Keeps a command line both as an ordered word list and as a map of switch values, and converts it
 * from and to text. Both parsers end in InitFromArgv, which hands each word to AppendRaw: the
 * program and switches come first in the list, and arguments start at begin_args_. Code that
 * inserts a switch must move that index and update the map too. The process-wide instance becomes
 * read-only once filled, and calls that would change it then return without effect.
 */
#include "include/cef_command_line.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/os/process_list.h"

namespace {

std::mutex g_global_mutex;
CefRefPtr<CefCommandLine> g_global;

size_t SwitchPrefixLength(const std::string& arg) {
  if (arg.compare(0, 2, "--") == 0)
    return 2;
  if (arg.compare(0, 1, "-") == 0)
    return 1;
  return 0;
}

// Splits at the first "=", so "--a=b=c" gives the name "a" and the value "b=c". A lone "-" or "--"
// is no switch, and neither is "--=x", whose name is empty.
bool IsSwitch(const std::string& arg, std::string* name, std::string* value) {
  size_t prefix = SwitchPrefixLength(arg);
  if (prefix == 0 || arg.size() == prefix)
    return false;
  size_t eq = arg.find('=');
  *name = arg.substr(prefix, eq == std::string::npos ? std::string::npos : eq - prefix);
  *value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
  return !name->empty();
}

std::string Quote(const std::string& arg) {
  // An empty word must be written as a pair of quotes, or it would vanish from the joined text.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

CefCommandLine::CefCommandLine() {
  // argv_[0] is the program and must exist even when empty, since GetProgram and SetProgram index
  // it without a check.
  argv_.emplace_back();
}

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  return new CefCommandLine();
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::lock_guard<std::mutex> lock(g_global_mutex);
  if (!g_global) {
    CefRefPtr<CefCommandLine> cl = new CefCommandLine();
    const std::vector<std::string> parts = plat::OwnArguments();
    std::vector<const char*> argv;
    // argv holds pointers into parts, so parts has to outlive the InitFromArgv call.
    for (const auto& p : parts)
      argv.push_back(p.c_str());
    cl->InitFromArgv(static_cast<int>(argv.size()), argv.data());
    // Set after parsing, because InitFromArgv does nothing on a read-only object.
    cl->read_only_ = true;
    g_global = cl;
  }
  return g_global;
}

void CefCommandLine::SetGlobalCommandLine(int argc, const char* const* argv) {
  CefRefPtr<CefCommandLine> cl = new CefCommandLine();
  cl->InitFromArgv(argc, argv);
  cl->read_only_ = true;
  std::lock_guard<std::mutex> lock(g_global_mutex);
  g_global = cl;
}

// read_only_ is not carried over, so a copy of the global command line can be edited.
CefRefPtr<CefCommandLine> CefCommandLine::Copy() {
  CefRefPtr<CefCommandLine> cl = new CefCommandLine();
  cl->argv_ = argv_;
  cl->switches_ = switches_;
  cl->begin_args_ = begin_args_;
  return cl;
}

void CefCommandLine::Reset() {
  if (read_only_)
    return;
  argv_.assign(1, std::string());
  switches_.clear();
  begin_args_ = 1;
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  if (read_only_)
    return;
  Reset();
  if (argc <= 0 || !argv)
    return;
  argv_[0] = argv[0] ? argv[0] : "";
  bool parse_switches = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    // The first "--" is dropped; every later word, another "--" included, becomes an argument.
    if (parse_switches && arg == "--") {
      parse_switches = false;
      continue;
    }
    AppendRaw(arg, parse_switches);
  }
}

void CefCommandLine::InitFromString(const CefString& command_line) {
  if (read_only_)
    return;
  std::string text = command_line.ToString();
  std::vector<std::string> parts;
  std::string cur;
  // in_token tells an empty quoted word from no word at all: "" yields an empty part, while a run
  // of blanks yields none.
  bool in_token = false, in_quotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash escapes only a quote or another backslash, inside or outside quotes; in C:\dir
    // it stays an ordinary character.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      cur.push_back(text[++i]);
      in_token = true;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      in_token = true;
    } else if (!in_quotes && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_token)
        parts.push_back(cur);
      cur.clear();
      in_token = false;
    } else {
      cur.push_back(c);
      in_token = true;
    }
  }
  if (in_token)
    parts.push_back(cur);
  std::vector<const char*> argv;
  for (const auto& p : parts)
    argv.push_back(p.c_str());
  InitFromArgv(static_cast<int>(argv.size()), argv.data());
}

void CefCommandLine::AppendRaw(const std::string& arg, bool parse_switches) {
  std::string name, value;
  if (parse_switches && IsSwitch(arg, &name, &value)) {
    // A repeated switch overwrites its value here but stays twice in argv_. With argv_ {prog,
    // file} and begin_args_ 1, "--a" gives {prog, --a, file} and 2.
    switches_[name] = value;
    argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), arg);
    ++begin_args_;
  } else {
    argv_.push_back(arg);
  }
}

// Makes "foo", "-foo" and "--foo" the same map key; letter case is kept.
std::string CefCommandLine::NormalizeSwitch(const std::string& name) {
  return name.substr(SwitchPrefixLength(name));
}

void CefCommandLine::GetArgv(std::vector<CefString>& argv) {
  for (size_t i = 0; i < argv_.size(); ++i) {
    // True once, just before the first argument. With {prog, --a, -x} and begin_args_ 2, the
    // caller gets prog, --a, --, -x.
    if (i == begin_args_ && i < argv_.size()) {
      // Arguments that look like switches need the "--" marker to read back as arguments.
      for (size_t k = begin_args_; k < argv_.size(); ++k) {
        if (SwitchPrefixLength(argv_[k]) > 0) {
          argv.push_back(CefString("--"));
          break;
        }
      }
    }
    argv.push_back(CefString(argv_[i]));
  }
}

CefString CefCommandLine::GetCommandLineString() {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string part = argv[i].ToString();
    if (i == 0 && part.empty())
      continue;
    if (!out.empty())
      out.push_back(' ');
    out += Quote(part);
  }
  return out;
}

CefString CefCommandLine::GetProgram() {
  return argv_[0];
}

void CefCommandLine::SetProgram(const CefString& program) {
  if (read_only_)
    return;
  argv_[0] = program.ToString();
}

bool CefCommandLine::HasSwitches() {
  return !switches_.empty();
}

bool CefCommandLine::HasSwitch(const CefString& name) {
  return switches_.count(NormalizeSwitch(name.ToString())) > 0;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) {
  auto it = switches_.find(NormalizeSwitch(name.ToString()));
  return it == switches_.end() ? CefString() : CefString(it->second);
}

void CefCommandLine::GetSwitches(SwitchMap& switches) {
  for (const auto& kv : switches_)
    switches[CefString(kv.first)] = CefString(kv.second);
}

void CefCommandLine::AppendSwitch(const CefString& name) {
  AppendSwitchWithValue(name, CefString());
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  if (read_only_)
    return;
  std::string n = name.ToString();
  std::string key = NormalizeSwitch(n);
  if (key.empty())
    return;
  // An existing "-" or "--" prefix is kept as given; a bare name gets "--".
  std::string arg = SwitchPrefixLength(n) ? n : "--" + n;
  std::string v = value.ToString();
  if (!v.empty())
    arg += "=" + v;
  switches_[key] = v;
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), arg);
  ++begin_args_;
}

bool CefCommandLine::HasArguments() {
  return argv_.size() > begin_args_;
}

void CefCommandLine::GetArguments(ArgumentList& arguments) {
  for (size_t i = begin_args_; i < argv_.size(); ++i)
    arguments.push_back(CefString(argv_[i]));
}

void CefCommandLine::AppendArgument(const CefString& argument) {
  if (read_only_)
    return;
  argv_.push_back(argument.ToString());
}

void CefCommandLine::PrependWrapper(const CefString& wrapper) {
  if (read_only_)
    return;
  CefRefPtr<CefCommandLine> parsed = new CefCommandLine();
  parsed->InitFromString(wrapper);
  std::vector<std::string> words;
  if (!parsed->argv_[0].empty())
    words.push_back(parsed->argv_[0]);
  for (size_t i = 1; i < parsed->argv_.size(); ++i)
    words.push_back(parsed->argv_[i]);
  argv_.insert(argv_.begin(), words.begin(), words.end());
  // The wrapper words and the old program all sit before begin_args_ now, so switches appended
  // later still land after them. GetProgram then returns the wrapper's first word, and the
  // wrapper's own switches do not enter switches_.
  begin_args_ += words.size();
}
