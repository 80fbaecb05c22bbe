// pcb_host: a small browser process for end-to-end tests of the real pagehost. It starts the
// engine layer with the given pagehost (adding --ipcuuid and --mainprocessid as the client
// does), serves a folder of pages on 127.0.0.1 (and "localhost", a second origin for
// cross-origin frames), shows one page, answers and pushes process messages as a JSON
// script says, records every message and title (JSON lines), and ends on the page's title:
//   "PASS"          exit 0
//   "FAIL: <why>"   exit 1 (also after the time bound, default 60 s)
//   "KILL"          kills the pagehosts with SIGKILL (the layer starts new ones and this
//                   host reloads the pages, as a browser client does)
// Usage:
//   pcb_host --pagehost=<program> --pages=<folder> [--page=<file>] [--script=<file>]
//            [--record=<file>] [--home=<folder>] [--program-dir=<folder>] [--timeout-s=<n>]
//            [--second-page=<file>] [--separation-process=1]
// --separation-process=1: the renderers hear at start that the browser runs the separate
// real-time process, so their live-class and AI objects forward through the browser's relay.
// --second-page: a second browser (with a pagehost of its own) shows this page of the
// "localhost" origin; the run passes when both pages have shown "PASS".
// --home: the HOME (and XDG folders) to use; default a temporary one, removed at the end.
// --program-dir: the program folder pagehost reads config.json from.
// Script: {"replies": [{"on": "<name>", "name": "<reply name>", "args": [...],
//                       "when": [<index>, <value>]}],
//          "pushes":  [{"after_ms": <n>, "name": "<name>", "args": [...]}],
//          "hold":    {"<name>": <n>}}
// A reply answers every request named "on" (with "when": only those whose argument <index>
// is <value>). A reply under the request's own name carries the request's id, as the
// browser's does. "hold": the answers to the first <n> requests named <name> wait until the
// <n>th has come, then go out last request's first.
// Record lines: {"from":"page","name":...,"args":[...]}, {"to":"page","name":...,...},
//               {"title":...,"browser":<id>}, {"killed":<pid>}
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ceflib/common/page_request_id.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/cef_request_handler.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

struct Options {
  std::string pagehost;
  std::string pages;
  std::string page = "index.html";
  std::string script;
  std::string record;
  std::string home;
  std::string program_dir;
  std::string second_page;
  int timeout_s = 60;
  bool separation_process = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
      continue;  // Qt's own arguments
    const std::string key = arg.substr(2, eq - 2);
    const std::string value = arg.substr(eq + 1);
    if (key == "pagehost")
      options->pagehost = value;
    else if (key == "pages")
      options->pages = value;
    else if (key == "page")
      options->page = value;
    else if (key == "script")
      options->script = value;
    else if (key == "record")
      options->record = value;
    else if (key == "home")
      options->home = value;
    else if (key == "program-dir")
      options->program_dir = value;
    else if (key == "second-page")
      options->second_page = value;
    else if (key == "timeout-s")
      options->timeout_s = std::atoi(value.c_str());
    else if (key == "separation-process")
      options->separation_process = value == "1";
  }
  return !options->pagehost.empty() && !options->pages.empty();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ToJson(CefRefPtr<CefValue> value) {
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

std::string QuoteJson(const std::string& text) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetString(text);
  return ToJson(value);
}

std::string ArgsJson(CefRefPtr<CefListValue> args) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(args ? args->Copy() : CefListValue::Create());
  return ToJson(value);
}

CefRefPtr<CefProcessMessage> MakeMessage(CefRefPtr<CefDictionaryValue> entry) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(entry->GetString("name").ToString());
  if (entry->HasKey("args") && entry->GetType("args") == VTYPE_LIST) {
    CefRefPtr<CefListValue> args = entry->GetList("args");
    CefRefPtr<CefListValue> target = message->GetArgumentList();
    for (size_t i = 0; i < args->GetSize(); ++i)
      target->SetValue(i, args->GetValue(i)->Copy());
  }
  return message;
}

const char* MimeOf(const std::string& path) {
  auto ends = [&path](const char* suffix) {
    const std::string s = suffix;
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".html"))
    return "text/html";
  if (ends(".js"))
    return "application/javascript";
  return "application/octet-stream";
}

// The pids of this process's children running |program|.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
  std::vector<pid_t> pids;
  char real[4096];
  const std::string wanted = realpath(program.c_str(), real) ? real : program;
  DIR* proc = opendir("/proc");
  if (!proc)
    return pids;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    const std::string stat = ReadAll("/proc/" + std::string(entry->d_name) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid())
      continue;
    char exe[4096];
    const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof(exe) - 1);
    if (n > 0 && std::string(exe, static_cast<size_t>(n)) == wanted && state != 'Z')
      pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

class Recorder {
 public:
  explicit Recorder(const std::string& path) {
    if (!path.empty())
      out_.open(path, std::ios::trunc);
  }
  void Line(const std::string& json) {
    if (out_.is_open()) {
      out_ << json << "\n";
      out_.flush();
    }
  }

 private:
  std::ofstream out_;
};

class HostApp : public CefApp, public CefBrowserProcessHandler {
 public:
  explicit HostApp(bool separation_process) : separation_process_(separation_process) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitchWithValue("ipcuuid", "pcb-host-" + std::to_string(getpid()));
    command_line->AppendSwitchWithValue("mainprocessid", std::to_string(getpid()));
  }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    extra_info->SetString(0, "");
    extra_info->SetBool(1, separation_process_);
  }

 private:
  const bool separation_process_;
  IMPLEMENT_REFCOUNTING(HostApp);
};

class HostClient : public CefClient,
                   public CefDisplayHandler,
                   public CefLifeSpanHandler,
                   public CefRequestHandler {
 public:
  HostClient(const Options& options, CefRefPtr<CefDictionaryValue> script, Recorder* recorder)
      : options_(options), script_(script), recorder_(recorder) {}

  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // The layer gives the browser a new pagehost; loading the page again is the client's part.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus) override {
    browser->Reload();
  }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    browsers_.push_back(browser);
    if (!browser_) {
      browser_ = browser;
      SchedulePushes();
    }
  }

  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override {
    const std::string text = title.ToString();
    recorder_->Line("{\"title\":" + QuoteJson(text) +
                    ",\"browser\":" + std::to_string(browser->GetIdentifier()) + "}");
    if (text == "PASS") {
      passed_.insert(browser->GetIdentifier());
      if (passed_.size() >= expected_passes_)
        Finish(0, "");
    } else if (text.rfind("FAIL", 0) == 0) {
      Finish(1, text);
    } else if (text == "KILL") {
      for (pid_t pid : ChildrenRunning(options_.pagehost)) {
        recorder_->Line("{\"killed\":" + std::to_string(pid) + "}");
        kill(pid, SIGKILL);
      }
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    recorder_->Line("{\"from\":\"page\",\"name\":" + QuoteJson(name) +
                    ",\"args\":" + ArgsJson(message->GetArgumentList()) + "}");
    CefRefPtr<CefListValue> replies =
        script_->HasKey("replies") ? script_->GetList("replies") : nullptr;
    std::vector<CefRefPtr<CefProcessMessage>> answers;
    for (size_t i = 0; replies && i < replies->GetSize(); ++i) {
      CefRefPtr<CefDictionaryValue> entry = replies->GetDictionary(i);
      if (!entry || entry->GetString("on").ToString() != name || !Matches(entry, message))
        continue;
      CefRefPtr<CefProcessMessage> answer = MakeMessage(entry);
      if (answer->GetName().ToString() == name)
        page_request::CopyRequestId(message, answer);
      answers.push_back(answer);
    }
    CefRefPtr<CefDictionaryValue> hold =
        script_->HasKey("hold") ? script_->GetDictionary("hold") : nullptr;
    const int held = hold && hold->HasKey(name) ? hold->GetInt(name) : 0;
    const int count = ++requests_[name];
    if (count > held) {
      for (const auto& answer : answers)
        Send(answer);
      return true;
    }
    held_[name].push_back(answers);
    if (count == held) {
      for (auto group = held_[name].rbegin(); group != held_[name].rend(); ++group) {
        for (const auto& answer : *group)
          Send(answer);
      }
      held_[name].clear();
    }
    return true;
  }

  // Whether |message| is one the reply |entry| answers: its "when" argument matches.
  static bool Matches(CefRefPtr<CefDictionaryValue> entry, CefRefPtr<CefProcessMessage> message) {
    if (!entry->HasKey("when") || entry->GetType("when") != VTYPE_LIST)
      return true;
    CefRefPtr<CefListValue> when = entry->GetList("when");
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const int index = when->GetSize() == 2 ? when->GetInt(0) : -1;
    return index >= 0 && static_cast<size_t>(index) < args->GetSize() &&
           ToJson(args->GetValue(static_cast<size_t>(index))) == ToJson(when->GetValue(1));
  }

  void Send(CefRefPtr<CefProcessMessage> message) {
    if (!browser_ || !browser_->GetMainFrame())
      return;
    recorder_->Line("{\"to\":\"page\",\"name\":" + QuoteJson(message->GetName().ToString()) +
                    ",\"args\":" + ArgsJson(message->GetArgumentList()) + "}");
    browser_->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  }

  void Finish(int code, const std::string& why) {
    if (finished_)
      return;
    finished_ = true;
    exit_code_ = code;
    if (!why.empty())
      std::fprintf(stderr, "pcb_host: %s\n", why.c_str());
    QTimer::singleShot(0, qApp, [] { qApp->quit(); });
  }

  int exit_code() const { return exit_code_; }
  const std::vector<CefRefPtr<CefBrowser>>& browsers() const { return browsers_; }
  void set_expected_passes(size_t n) { expected_passes_ = n; }

 private:
  void SchedulePushes() {
    CefRefPtr<CefListValue> pushes =
        script_->HasKey("pushes") ? script_->GetList("pushes") : nullptr;
    for (size_t i = 0; pushes && i < pushes->GetSize(); ++i) {
      CefRefPtr<CefDictionaryValue> entry = pushes->GetDictionary(i);
      if (!entry)
        continue;
      CefRefPtr<HostClient> self(this);
      QTimer::singleShot(entry->GetInt("after_ms"), qApp,
                         [self, entry] { self->Send(MakeMessage(entry)); });
    }
  }

  Options options_;
  CefRefPtr<CefDictionaryValue> script_;
  Recorder* recorder_;
  std::map<std::string, int> requests_;  // requests so far, by name
  // Answers held back, by request name, per request in arrival order.
  std::map<std::string, std::vector<std::vector<CefRefPtr<CefProcessMessage>>>> held_;
  CefRefPtr<CefBrowser> browser_;
  std::vector<CefRefPtr<CefBrowser>> browsers_;
  std::set<int> passed_;
  size_t expected_passes_ = 1;
  bool finished_ = false;
  int exit_code_ = 1;
  IMPLEMENT_REFCOUNTING(HostClient);
};

// Points HOME and the XDG folders at |home|, as the temporary HOME does.
void UseHome(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  const std::pair<const char*, const char*> folders[] = {{"XDG_DATA_HOME", "/.local/share"},
                                                         {"XDG_STATE_HOME", "/.local/state"},
                                                         {"XDG_CONFIG_HOME", "/.config"},
                                                         {"XDG_CACHE_HOME", "/.cache"}};
  for (const auto& f : folders) {
    const std::string path = home + f.second;
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i == path.size() || (path[i] == '/' && i > 0))
        mkdir(path.substr(0, i).c_str(), 0700);
    }
    setenv(f.first, path.c_str(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: pcb_host --pagehost=<program> --pages=<folder> [...]\n");
    return 2;
  }
  std::unique_ptr<testsupport::TempHome> temp_home;
  if (options.home.empty())
    temp_home = std::make_unique<testsupport::TempHome>();
  else
    UseHome(options.home);
  if (!options.program_dir.empty())
    setenv("PLAT_PROGRAM_DIR", options.program_dir.c_str(), 1);

  CefRefPtr<CefDictionaryValue> script = CefDictionaryValue::Create();
  if (!options.script.empty()) {
    CefRefPtr<CefValue> parsed = CefParseJSON(ReadAll(options.script), JSON_PARSER_RFC);
    if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) {
      std::fprintf(stderr, "pcb_host: the script is not a JSON object\n");
      return 2;
    }
    script = parsed->GetDictionary();
  }
  Recorder recorder(options.record);

  testsupport::LoopbackHttpServer server;
  const std::string pages = options.pages;
  server.SetHandler([pages](const testsupport::RecordedRequest& request) {
    testsupport::Reply reply;
    std::string path = request.path == "/" ? "/index.html" : request.path;
    if (path.find("..") != std::string::npos) {
      reply.status = 404;
      return reply;
    }
    struct stat info;
    const std::string file = pages + path;
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      reply.status = 404;
      return reply;
    }
    reply.body = ReadAll(file);
    reply.headers.push_back({"Content-Type", MimeOf(path)});
    reply.headers.push_back({"Cache-Control", "no-store"});
    return reply;
  });
  if (!server.Start()) {
    std::fprintf(stderr, "pcb_host: the loopback server did not start\n");
    return 2;
  }

  testsupport::TempDir cache;
  CefEnableHighDPISupport();
  QApplication application(argc, argv);
  CefRefPtr<HostApp> app = new HostApp(options.separation_process);
  CefSettings settings;
  settings.cache_path = cache.path() + "/cache";
  settings.browser_subprocess_path = options.pagehost;
  cefshim::SetBridgeLoopbackAllowed(true);
  if (!CefInitialize(CefMainArgs(argc, argv), settings, app.get(), nullptr)) {
    std::fprintf(stderr, "pcb_host: the engine did not start\n");
    return 2;
  }
  int exit_code = 1;
  {
    CefRefPtr<HostClient> client = new HostClient(options, script, &recorder);
    QWidget window, second_window;
    auto open = [&client](QWidget& w, const std::string& url) {
      w.resize(800, 600);
      w.show();
      CefWindowInfo info;
      info.SetAsChild(static_cast<CefWindowHandle>(w.winId()), CefRect(0, 0, 800, 600));
      return CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(), nullptr,
                                           nullptr);
    };
    bool opened = open(window, server.Url("/" + options.page));
    if (opened && !options.second_page.empty()) {
      client->set_expected_passes(2);
      opened = open(second_window, "http://localhost:" + std::to_string(server.port()) + "/" +
                                       options.second_page);
    }
    if (opened) {
      QTimer::singleShot(options.timeout_s * 1000, &application,
                         [client] { client->Finish(1, "FAIL: no PASS within the time bound"); });
      application.exec();
      exit_code = client->exit_code();
    } else {
      std::fprintf(stderr, "pcb_host: no browser was created\n");
    }
    for (const CefRefPtr<CefBrowser>& browser : client->browsers())
      browser->GetHost()->CloseBrowser(true);
    client = nullptr;
    CefShutdown();
  }
  server.Stop();
  return exit_code;
}
