#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cefshim/process_main.h"

namespace {

TEST(CefCommandLineTest, ParsesSwitchesValuesAndArguments) {
  const char* argv[] = {"/opt/app/pagehost", "--type=renderer",   "-v",
                        "file.txt",          "--ipcuuid=abc=def", "--",
                        "--not-a-switch"};
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromArgv(7, argv);
  EXPECT_EQ("/opt/app/pagehost", cl->GetProgram().ToString());
  EXPECT_TRUE(cl->HasSwitch("type"));
  EXPECT_TRUE(cl->HasSwitch("--type"));
  EXPECT_FALSE(cl->HasSwitch("TYPE"));  // names are case-sensitive here
  EXPECT_EQ("renderer", cl->GetSwitchValue("type").ToString());
  EXPECT_TRUE(cl->HasSwitch("v"));
  EXPECT_EQ("", cl->GetSwitchValue("v").ToString());
  EXPECT_EQ("abc=def", cl->GetSwitchValue("ipcuuid").ToString());
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(2u, args.size());
  EXPECT_EQ("file.txt", args[0].ToString());
  EXPECT_EQ("--not-a-switch", args[1].ToString());
}

TEST(CefCommandLineTest, AppendedSwitchesKeepAGivenPrefixAndPrecedeArguments) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->SetProgram("prog");
  cl->AppendArgument("arg one");
  cl->AppendSwitch("--allow-running-insecure-content");
  cl->AppendSwitchWithValue("lang", "zh-CN");
  EXPECT_TRUE(cl->HasSwitch("allow-running-insecure-content"));
  EXPECT_EQ("prog --allow-running-insecure-content --lang=zh-CN \"arg one\"",
            cl->GetCommandLineString().ToString());
  CefCommandLine::SwitchMap switches;
  cl->GetSwitches(switches);
  EXPECT_EQ(2u, switches.size());
  EXPECT_EQ("zh-CN", switches[CefString("lang")].ToString());
}

TEST(CefCommandLineTest, InitFromStringHonoursQuotes) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromString("\"C:/Program Files/app.exe\" --path=\"a b\" plain \"q\\\"x\"");
  EXPECT_EQ("C:/Program Files/app.exe", cl->GetProgram().ToString());
  EXPECT_EQ("a b", cl->GetSwitchValue("path").ToString());
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(2u, args.size());
  EXPECT_EQ("plain", args[0].ToString());
  EXPECT_EQ("q\"x", args[1].ToString());
}

TEST(CefCommandLineTest, CopyIsIndependentAndGlobalIsReadOnly) {
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_NE(nullptr, global.get());
  EXPECT_TRUE(global->IsReadOnly());
  EXPECT_FALSE(global->GetProgram().empty());
  global->AppendSwitch("ignored");
  EXPECT_FALSE(global->HasSwitch("ignored"));
  CefRefPtr<CefCommandLine> copy = global->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  copy->AppendSwitch("added");
  EXPECT_TRUE(copy->HasSwitch("added"));
}

int FakeRendererMain(const CefMainArgs&, CefRefPtr<CefApp>, CefRefPtr<CefCommandLine> cl) {
  return cl->GetSwitchValue("cefshim-link") == "/tmp/sock" ? 42 : 7;
}

TEST(CefExecuteProcessTest, AnswersByProcessType) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {{"prog"}, -1},
      {{"prog", "--url=x"}, -1},
      {{"prog", "--type=gpu-process"}, 0},
      {{"prog", "--type=extension"}, 0},
      {{"prog", "--type=renderer"}, 1},
      {{"prog", "--type=renderer", "--cefshim-link=/tmp/sock"}, 42},
  };
  cefshim::SetRendererProcessMain(&FakeRendererMain);
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const auto& a : c.args)
      argv.push_back(const_cast<char*>(a.c_str()));
    CefMainArgs main_args(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(c.expected, CefExecuteProcess(main_args, nullptr, nullptr)) << c.args.back();
  }
  cefshim::SetRendererProcessMain(nullptr);
}

}  // namespace
