// A lesson site in the real client, the way the top-level README tells a user to show one:
// the real Tutorly_Vararor of the build's program folder (with its pagehost) on a private X
// server under openbox (with-x11.sh), a program folder of the test's own holding config.json
// with "url" set to the lesson page, and a loopback lesson server. The one lesson page
// (lesson.html) calls every service object of PCBridge, the declared-slow methods included,
// and reports each answer to the lesson server, where the test reads them. It is loaded
// three ways: coursehttp://127.0.0.1:<port>/, https://127.0.0.1:<port>/ (a self-signed
// certificate made by the test; the host listed in "bridge_hosts" and named by
// "tls_insecure_host") and a file:// page of the program folder. An https host that is not
// listed gets no PCBridge. A second program folder's cache-clearing start leaves the
// first folder's running client alone. Last, a file:// page playing a tone (sound.html)
// sets the application volume against a private PulseAudio server: the engine plays the
// page's sound from a process of its own below the browser, and that stream is the one
// that turns down, another program's stream staying as it was. Inside fresh network
// namespaces, with a time server on their loopback that answers at once, a page of a
// lesson scheme and a listed https page (time.html) ask for the network time twice in a
// row and get their answers in call order.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/girder/md5_hasher.h"
#include "base/os/process_list.h"
#include "pagehost/net/tests/sntp_responder.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_relay.h"
#include "tests/support/zip_builder.h"

namespace {

#if defined(TUTORLY_SANITIZED_BUILD)
constexpr int kPageMs = 150000;  // a sanitised start under a software renderer is slow
#else
constexpr int kPageMs = 60000;
#endif

const std::string kBin = TUTORLY_BIN;

// The lesson page's reports by name (the last of each name), as JSON texts.
using Reports = std::map<std::string, std::string>;

QJsonValue Json(const std::string& text) {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"));
  return document.isArray() ? document.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

class LessonE2E : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = home_.dir().MakeDir("prog");
    env_.Set("PLAT_PROGRAM_DIR", prog_);
    ASSERT_EQ(symlink((kBin + "/pagehost").c_str(), (prog_ + "/pagehost").c_str()), 0);
    home_.dir().WriteFile("prog/crash_reporter.cfg",
                          testsupport::ReadFile(kBin + "/crash_reporter.cfg"));
    const std::string page = testsupport::ReadFile(LESSON_PAGE);
    ASSERT_FALSE(page.empty());
    const std::string time_page = testsupport::ReadFile(LESSON_TIME_PAGE);
    ASSERT_FALSE(time_page.empty());
    const std::string zip = home_.dir().Path("pack.zip");
    ASSERT_TRUE(WriteZip(zip, {{"a.txt", "lesson material"}}));
    const std::string package = testsupport::ReadFile(zip);
    Md5Hasher md5;
    md5.Update(package.data(), package.size());
    md5_ = md5.HexDigest();
    server_.SetHandler(
        [this, page, time_page, package](const testsupport::RecordedRequest& request) {
          testsupport::Reply reply;
          if (route_ && route_(request, &reply))
            return reply;
          if (request.path == "/" || request.path == "/index.html") {
            reply.body = page;
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
          } else if (request.path == "/time.html") {
            reply.body = time_page;
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
          } else if (request.path == "/pack.zip") {
            reply.body = package;
            reply.headers = {{"Content-Type", "application/zip"}};
          } else {
            reply.body = "ok";
          }
          return reply;
        });
    ASSERT_TRUE(server_.Start());
  }

  void TearDown() override {
    // The client and its children (by the program folder in their environment).
    const std::string mark = "PLAT_PROGRAM_DIR=" + prog_ + '\0';
    for (const plat::ProcessEntry& p : plat::ListProcesses()) {
      if (testsupport::ReadFile("/proc/" + std::to_string(p.pid) + "/environ").find(mark) !=
          std::string::npos) {
        kill(p.pid, SIGKILL);
      }
    }
  }

  // The bundled config.json with |members| (JSON object members) set over it.
  void Configure(const QJsonObject& members, const std::string& folder = "prog") {
    QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                     testsupport::ReadFile(kBin + "/config.json")))
                             .object();
    config["app"] = "lessonapp";
    config["version"] = "9.8.7";
    for (auto it = members.begin(); it != members.end(); ++it)
      config[it.key()] = it.value();
    home_.dir().WriteFile(folder + "/config.json", QJsonDocument(config).toJson().toStdString());
  }

  std::string FilesQuery() const { return "?files=" + server_.BaseUrl() + "&md5=" + md5_; }

  std::unique_ptr<testsupport::PipedChild> StartClient(const std::vector<std::string>& command) {
    auto child = std::make_unique<testsupport::PipedChild>();
    EXPECT_TRUE(child->Start(command, false));
    return child;
  }

  // Starts the client (|command|, by default the program alone) and waits for the page's
  // "done" report and every report before it.
  Reports Run(const std::vector<std::string>& command = {}) {
    client_ = StartClient(command.empty() ? std::vector<std::string>{kBin + "/Tutorly_Vararor"}
                                          : command);
    Reports reports;
    size_t expected = 0;
    testsupport::PollUntil(
        [&] {
          reports.clear();
          size_t count = 0;
          for (const testsupport::RecordedRequest& request : server_.Requests()) {
            if (request.path != "/report")
              continue;
            ++count;
            const QUrlQuery query(QString::fromStdString(request.query));
            reports[query.queryItemValue("n", QUrl::FullyDecoded).toStdString()] =
                query.queryItemValue("v", QUrl::FullyDecoded).toStdString();
          }
          if (reports.count("done"))
            expected = static_cast<size_t>(Json(reports["done"]).toInt());
          return expected > 0 && count >= expected;
        },
        kPageMs);
    EXPECT_GT(expected, 0u) << "the page never reported it was done";
    return reports;
  }

  // What every way answers alike: each object is there and answers.
  void ExpectEveryObjectAnswers(Reports& r) {
    const QJsonArray keys = Json(r["PCBridge"]).toArray();
    for (const char* name : {"App", "Update", "Sys", "DB", "Downloader", "Net", "Time", "Dev"})
      EXPECT_TRUE(keys.contains(QString(name))) << name << " missing: " << r["PCBridge"];
    EXPECT_EQ(r["App.getName"], "\"lessonapp\"");
    EXPECT_EQ(r["App.getVersion"], "\"9.8.7\"");
    EXPECT_TRUE(Json(r["App.getCpuUsage"]).toObject().contains("percentCPUUsage"))
        << r["App.getCpuUsage"];
    EXPECT_TRUE(Json(r["App.getMemoryUsage"]).toObject().contains("sysMemorySize"))
        << r["App.getMemoryUsage"];
    EXPECT_EQ(r["Update.cancelUpdate"], "true");
    EXPECT_EQ(r["Sys.getOsVersion"], "true");
    EXPECT_FALSE(Json(r["Sys.getOsVersion.cb"]).toArray().at(0).toString().isEmpty())
        << r["Sys.getOsVersion.cb"];
    EXPECT_GT(Json(r["Sys.getSystemDiskSize.cb"]).toArray().at(0).toDouble(), 0)
        << r["Sys.getSystemDiskSize.cb"];
    const QString net = Json(r["Net.getNetState.cb"]).toArray().at(0).toString();
    EXPECT_TRUE(net == "NET_OK" || net == "NET_ERROR") << r["Net.getNetState.cb"];
    EXPECT_GT(Json(r["Time.getSysBootTimeMs"]).toDouble(), 0) << r["Time.getSysBootTimeMs"];
    EXPECT_EQ(r["Time.getNtpTime"], "[true,true]");
    EXPECT_EQ(r["Time.order"], "[1,2]");
    EXPECT_EQ(r["Time.getNtpTime.cb1"], r["Time.getNtpTime.cb2"]);
    EXPECT_TRUE(Json(r["Dev.init.cb"]).toArray().at(0).isBool()) << r["Dev.init.cb"];
    EXPECT_TRUE(r.count("Dev.getVideoDevicesList.cb")) << "Dev answered no list";
    EXPECT_EQ(r["DB.openDB.cb"].rfind("[true,", 0), 0u) << r["DB.openDB.cb"];
    EXPECT_EQ(r["DB.execSql.cb"].rfind("[true,", 0), 0u) << r["DB.execSql.cb"];
    // The package: downloaded (digest checked), unpacked, found and deleted.
    EXPECT_EQ(r["Downloader.isExist.before"], "undefined");
    EXPECT_EQ(r["Downloader.download.cb"].rfind("[0,", 0), 0u) << r["Downloader.download.cb"];
    EXPECT_NE(r["Downloader.isExist.zip"].find("/download/pack.zip"), std::string::npos)
        << r["Downloader.isExist.zip"];
    EXPECT_EQ(r["Downloader.unzip.cb"].rfind("[0,", 0), 0u) << r["Downloader.unzip.cb"];
    EXPECT_NE(r["Downloader.isExist.unpacked"].find("/download/pack/a.txt"), std::string::npos)
        << r["Downloader.isExist.unpacked"];
  }

  // The declared-slow methods answer at once on pages that have the slow path.
  void ExpectSlowMethodsAnswer(Reports& r) {
    EXPECT_GE(Json(r["App.getCacheSize"]).toDouble(-1), 0) << r["App.getCacheSize"];
    EXPECT_EQ(r["Downloader.deleteFile"], "true");
    EXPECT_EQ(r["Downloader.isExist.deleted"], "undefined");
    EXPECT_TRUE(Json(r["Downloader.download"]).isDouble()) << r["Downloader.download"];
  }

  // A fixture's own answers, asked first; set before the server starts.
  std::function<bool(const testsupport::RecordedRequest&, testsupport::Reply*)> route_;
  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::string prog_;
  std::string md5_;
  testsupport::LoopbackHttpServer server_;
  std::unique_ptr<testsupport::PipedChild> client_;
};

TEST_F(LessonE2E, CoursehttpPageReachesEveryObjectAndGetsTheUsageFigures) {
  Configure(
      {{"url", QString::fromStdString("coursehttp://127.0.0.1:" + std::to_string(server_.port()) +
                                      "/" + FilesQuery() + "&memory=1")},
       {"tls_insecure_host", "127.0.0.1"}});
  Reports r = Run();
  ExpectEveryObjectAnswers(r);
  ExpectSlowMethodsAnswer(r);
  // The browser's usage report reaches the page without any cloud settings.
  const QJsonObject memory = Json(r["App.getMemoryUsage.later"]).toObject();
  EXPECT_GT(memory.value("sysMemorySize").toInt(), 0) << r["App.getMemoryUsage.later"];
  EXPECT_GT(memory.value("sysUsedMemorySize").toInt(), 0) << r["App.getMemoryUsage.later"];
}

TEST_F(LessonE2E, ListedHttpsHostWithATestCertificateReachesEveryObject) {
  testsupport::TlsRelay https;
  ASSERT_TRUE(https.Start(home_.dir().MakeDir("tls"), server_.port()));
  Configure({{"url", QString::fromStdString(https.BaseUrl() + "/" + FilesQuery())},
             {"bridge_hosts", QJsonArray{"127.0.0.1"}},
             {"tls_insecure_host", "127.0.0.1"}});
  Reports r = Run();
  ExpectEveryObjectAnswers(r);
  ExpectSlowMethodsAnswer(r);
}

TEST_F(LessonE2E, ProgramFolderFilePageReachesEveryObject) {
  home_.dir().WriteFile("prog/lesson/index.html", testsupport::ReadFile(LESSON_PAGE));
  Configure({{"url", QString::fromStdString("file://" + prog_ + "/lesson/index.html" +
                                            FilesQuery() + "&report=" + server_.BaseUrl())},
             {"tls_insecure_host", "127.0.0.1"}});
  Reports r = Run();
  ExpectEveryObjectAnswers(r);
  // A file:// page has no slow path: its declared-slow methods run without being waited
  // for (undefined), and their callbacks arrive as pushes (checked above).
  EXPECT_EQ(r["App.getCacheSize"], "undefined");
  EXPECT_EQ(r["Downloader.deleteFile"], "undefined");
}

TEST_F(LessonE2E, UnlistedHttpsHostGetsNoBridge) {
  testsupport::TlsRelay https;
  ASSERT_TRUE(https.Start(home_.dir().MakeDir("tls"), server_.port()));
  // The list names another host, so the start page's host is not added by default.
  Configure({{"url", QString::fromStdString(https.BaseUrl() + "/" + FilesQuery())},
             {"bridge_hosts", QJsonArray{"lessons.example"}},
             {"tls_insecure_host", "127.0.0.1"}});
  Reports r = Run();
  EXPECT_EQ(r["PCBridge"], "false");
}

TEST_F(LessonE2E, ASecondProgramFoldersClearCacheLeavesTheFirstClientRunning) {
  Configure({{"url", QString::fromStdString("coursehttp://127.0.0.1:" +
                                            std::to_string(server_.port()) + "/" + FilesQuery())},
             {"tls_insecure_host", "127.0.0.1"}});
  Reports r = Run();
  ASSERT_EQ(Json(r["PCBridge"]).isArray(), true) << r["PCBridge"];
  std::vector<pid_t> first = {client_->pid()};
  for (pid_t pid : testsupport::ChildrenNamed(client_->pid(), "pagehost"))
    first.push_back(pid);
  ASSERT_EQ(first.size(), 2u);

  // Another installation: its own copies of the two programs, the libraries shared.
  const std::string second = home_.dir().MakeDir("second");
  for (const char* program : {"Tutorly_Vararor", "pagehost"}) {
    {
      std::ifstream in(kBin + "/" + program, std::ios::binary);
      std::ofstream out(second + "/" + program, std::ios::binary);
      out << in.rdbuf();
    }
    ASSERT_EQ(chmod((second + "/" + program).c_str(), 0755), 0);
  }
  for (const auto& entry : std::filesystem::directory_iterator(kBin)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".so") != std::string::npos)
      symlink(entry.path().c_str(), (second + "/" + name).c_str());
  }
  Configure({{"cache", "SecondCache"}}, "second");
  testsupport::ScopedEnv second_env;
  second_env.Set("PLAT_PROGRAM_DIR", second);
  testsupport::PipedChild clearing;
  ASSERT_TRUE(clearing.Start({second + "/Tutorly_Vararor", "ClearCache"}, false));
  // It finds the first client's window, brings it to the front and ends.
  EXPECT_NE(clearing.WaitExit(kPageMs), -1);
  EXPECT_EQ(client_->WaitExit(0), -1) << "the first client was ended";
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(first[1]) + "/stat");
  EXPECT_TRUE(!stat.empty() && stat.find(") Z") == std::string::npos)
      << "the first client's pagehost was ended";
}

TEST_F(LessonE2E, ThePagesSoundFollowsTheApplicationVolume) {
  // The client and the other program inherit the private server's address.
  testsupport::PrivatePulseServer pulse({"lesson_speaker"});
  if (!pulse.running())
    GTEST_SKIP() << "no private PulseAudio server: " << pulse.failure();
  testsupport::PipedChild other;
  ASSERT_TRUE(other.Start({"/bin/sh", "-c", "exec pacat --device=lesson_speaker"}, false));
  ASSERT_TRUE(
      testsupport::PollUntil([&] { return pulse.StreamVolumes().count(other.pid()); }, 10000));

  home_.dir().WriteFile("prog/lesson/sound.html", testsupport::ReadFile(LESSON_SOUND_PAGE));
  Configure({{"url", QString::fromStdString("file://" + prog_ +
                                            "/lesson/sound.html?report=" + server_.BaseUrl())}});
  Reports r = Run();
  EXPECT_EQ(r["before"], "-1");  // nothing of the client's plays yet
  EXPECT_EQ(r["after"], "25");
  EXPECT_EQ(r["state"], "\"running\"");

  // The page's stream comes from a process below the browser other than pagehost, and it
  // is the one turned down; the other program's stream and the speaker stay as they were.
  const std::set<pid_t> pagehosts = testsupport::ChildrenNamed(client_->pid(), "pagehost");
  ASSERT_EQ(pagehosts.size(), 1u);
  const std::vector<pid_t> tree = testsupport::ProcessTreePids(client_->pid());
  std::vector<pid_t> client_streams;  // the processes playing the client's sound
  for (const auto& stream : pulse.StreamVolumes()) {
    const pid_t pid = static_cast<pid_t>(stream.first);
    if (pid == other.pid()) {
      EXPECT_EQ(stream.second, 100);
      continue;
    }
    client_streams.push_back(pid);
    EXPECT_NE(std::find(tree.begin(), tree.end(), pid), tree.end()) << pid;
    EXPECT_EQ(pagehosts.count(pid), 0u) << "pagehost plays no sound of its own here";
    EXPECT_EQ(stream.second, 25) << pid;
  }
  EXPECT_FALSE(client_streams.empty()) << "the page's tone plays in no stream of the client";
  EXPECT_EQ(pulse.SinkVolume("lesson_speaker"), 100);
}

// Two calls of the time object, the first answered by a time server on 127.0.0.1 before
// the second comes: the page has not run the first function yet (its script is busy), so
// the second call waits too; both functions run after the script, in call order, with the
// same time. The page (time.html) makes the calls back to back while the server answers at
// once (whether the answer reaches pagehost between them is a race), or asks the lesson
// server for "/between" in between, which lets the held answer go and answers once
// pagehost has it; it then unzips a missing archive, whose function runs before unzip
// returns although the first time function is on its way. The time service asks port 123:
// these run inside fresh network namespaces, the servers on their loopback
// (LessonTimeOrder.RunsInNetworkNamespace below).
struct TimeWay {
  const char* name;
  bool https;    // a listed https page, else a lesson-scheme page
  bool between;  // the page asks for "/between" between its two calls
};

void PrintTo(const TimeWay& way, std::ostream* out) {
  *out << way.name;
}

class LessonTimeE2E : public LessonE2E, public testing::WithParamInterface<TimeWay> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(std::system("ip link set lo up"), 0); }

  void SetUp() override {
    responder_ = std::make_unique<SntpResponder>(
        GetParam().between ? SntpResponder::Behaviour::kHold : SntpResponder::Behaviour::kAnswer, 0,
        0, 123);
    ASSERT_TRUE(responder_->ok()) << "127.0.0.1:123 is taken in the namespace";
    // With PLAT_DEBUG_OUTPUT=1 the time service writes "...xit_err:1" to stderr once it has
    // posted the answer to pagehost's renderer thread; the client's stderr (which pagehost
    // shares) goes to this file.
    env_.Set("PLAT_DEBUG_OUTPUT", "1");
    stderr_file_ = home_.dir().Path("client-stderr.txt");
    route_ = [this](const testsupport::RecordedRequest& request, testsupport::Reply* reply) {
      if (request.path != "/between")
        return false;
      responder_->Release();
      const bool answered = testsupport::PollUntil(
          [this] {
            return testsupport::ReadFile(stderr_file_).find("xit_err:1") != std::string::npos;
          },
          kPageMs);
      reply->body = answered ? "answered" : "not answered";
      return true;
    };
    LessonE2E::SetUp();
  }

  // The server's handlers end before the responder they use goes.
  void TearDown() override {
    LessonE2E::TearDown();
    server_.Stop();
  }

  std::unique_ptr<SntpResponder> responder_;
  std::string stderr_file_;
};

TEST_P(LessonTimeE2E, DISABLED_TwoCallsGetTheTimeInCallOrder) {
  const TimeWay& way = GetParam();
  testsupport::TlsRelay https;
  std::string origin = "coursehttp://127.0.0.1:" + std::to_string(server_.port());
  QJsonObject members{{"tls_insecure_host", "127.0.0.1"}};
  if (way.https) {
    ASSERT_TRUE(https.Start(home_.dir().MakeDir("tls"), server_.port()));
    origin = https.BaseUrl();
    members["bridge_hosts"] = QJsonArray{"127.0.0.1"};
  }
  members["url"] =
      QString::fromStdString(origin + "/time.html" + (way.between ? "?between=1" : ""));
  Configure(members);
  Reports r =
      Run({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kBin + "/Tutorly_Vararor", stderr_file_});
  EXPECT_EQ(r["returned"], "[true,true]");
  EXPECT_EQ(r["between"], way.between ? "\"answered\"" : "null");
  EXPECT_EQ(r["ranAtReturn"], "[]");
  EXPECT_EQ(r["unzip"], way.between ? R"({"calls":[[-1,"error"]],"beforeReturn":1})" : "null");
  EXPECT_EQ(r["order"], "[1,2]");
  const QJsonArray answers = Json(r["answers"]).toArray();
  ASSERT_EQ(answers.size(), 2) << r["answers"];
  for (const QJsonValue& answer : answers)
    EXPECT_EQ(answer.toArray().at(0), QJsonValue(true)) << r["answers"];
  EXPECT_EQ(answers.at(1).toArray().at(1).toDouble(), answers.at(0).toArray().at(1).toDouble())
      << r["answers"];
  EXPECT_EQ(responder_->requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways,
                         LessonTimeE2E,
                         testing::Values(TimeWay{"CoursehttpBackToBack", false, false},
                                         TimeWay{"CoursehttpAnsweredBetween", false, true},
                                         TimeWay{"HttpsBackToBack", true, false},
                                         TimeWay{"HttpsAnsweredBetween", true, true}),
                         [](const testing::TestParamInfo<TimeWay>& info) {
                           return std::string(info.param.name);
                         });

TEST(LessonTimeOrder, RunsInNetworkNamespace) {
  const std::string unavailable = testsupport::NetNamespaceUnavailable();
  if (!unavailable.empty())
    GTEST_SKIP() << unavailable;
  std::string output;
  const int status = testsupport::RunSelfInNetNamespace("Ways/LessonTimeE2E.DISABLED_*", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 4 tests"), std::string::npos) << output;
}

}  // namespace
