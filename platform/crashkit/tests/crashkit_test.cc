/*
 * Exercises crash reporting end to end: the dump server, the child-program client, the report
 * sender and the user-information file. For the crash cases, a forked helper program registers,
 * says it is ready and faults on command, while a recorder gathers what the server's callbacks
 * deliver. Those callbacks arrive on the server's threads, so tests poll the recorder under its
 * mutex instead of assuming an event has already happened. One test runs this same binary again
 * under another user id to repeat the dump case without root.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/common/utf8.h"
#include "platform/crashkit/crash_channel.h"
#include "platform/crashkit/crash_generation_server.h"
#include "platform/crashkit/crash_report_sender.h"
#include "platform/crashkit/user_info_file.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

// Must equal the probe's built-in default pipe, because the tests start it in server mode without
// a pipe argument.
const wchar_t kPipe[] = L"\\\\.\\pipe\\CrashkitTests\\Probe";

// A probe child with a pipe to its stdin and one from its stdout.
struct Probe {
  pid_t pid = -1;
  // The parent's ends of the two pipes. Fault closes both, so it can be called once per Start.
  FILE* to = nullptr;
  FILE* from = nullptr;

  // True only after the child has printed its ready line, which it does after registering. A child
  // that exits early (status 2 or 3) gives end of file here and so false.
  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return false;
    // Built before the fork: the forked copy only makes async-signal-safe calls.
    const std::string program = std::string(getenv("TUTORLY_BIN_DIR")) + "/crashkit_probe";
    // The pointers borrow from |program| and |args|, which outlive the fork; execv needs the
    // closing null to find the end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit leaves the stdio buffers and exit handlers copied
      // from the parent alone, and closing the pipe ends the parent's wait for "ready".
      _exit(127);
    }
    // The parent must drop its copies of the child's ends: with out[1] still open here, the fgets
    // below would never see end of file if the child died early.
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    char line[32] = {};
    return fgets(line, sizeof(line), from) && std::string(line) == "ready\n";
  }
  // Tells it to fault; returns the wait status.
  int Fault() {
    fputs("go\n", to);
    // The stream is buffered, so without the flush the probe would keep waiting for its line and
    // waitpid would block.
    fflush(to);
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(to);
    fclose(from);
    return status;
  }
};

// Its address is the context pointer of each callback, which is why the callbacks are static and
// cast it back.
struct Recorder {
  std::mutex mutex;
  std::vector<pid_t> connected;
  // OnDump appends to this and to |dumps| together, so the same index in both is the same crash.
  std::vector<std::wstring> ptypes;
  std::vector<std::wstring> dumps;
  int exited = 0;

  static void OnConnected(void* context, const crashkit::ClientInfo* client) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->connected.push_back(client->pid());
  }
  static void OnDump(void* context, const crashkit::ClientInfo* client, const std::wstring* path) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Tells a client that sent no ptype from one that sent an empty value.
    std::wstring ptype = L"(none)";
    for (const auto& entry : client->GetCustomInfo()) {
      if (entry.name == L"ptype")
        ptype = entry.value;
    }
    self->ptypes.push_back(ptype);
    // A null path is kept as empty text so that the two lists stay the same length.
    self->dumps.push_back(path ? *path : L"");
  }
  static void OnExited(void* context, const crashkit::ClientInfo*) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->exited;
  }

  // Answers |check| on what has been recorded, under the lock the server's threads take.
  bool Holds(const std::function<bool(const Recorder&)>& check) {
    // The mutex is not recursive: |check| has to read the fields directly and must not call Holds
    // again.
    std::lock_guard<std::mutex> lock(mutex);
    return check(*this);
  }
};

class CrashServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_dir_ = plat::Utf8ToWide(home_.dir().MakeDir("dumps"));
    server_ = std::make_unique<crashkit::CrashGenerationServer>(
        kPipe, nullptr, &Recorder::OnConnected, &recorder_, &Recorder::OnDump, &recorder_,
        &Recorder::OnExited, &recorder_, nullptr, nullptr, true, &dump_dir_);
    ASSERT_TRUE(server_->Start());
  }

  testsupport::TempHome home_;
  std::wstring dump_dir_;
  Recorder recorder_;
  // Declared last so that it is destroyed first, while the recorder and the dump folder it was
  // given pointers to still exist.
  std::unique_ptr<crashkit::CrashGenerationServer> server_;
};

TEST_F(CrashServerTest, AFaultingClientLeavesOneDumpWithItsProcessType) {
  struct stat folder {};
  ASSERT_EQ(stat(plat::WideToUtf8(dump_dir_).c_str(), &folder), 0);
  Probe probe;
  ASSERT_TRUE(probe.Start({"server", "renderer"}));
  // The probe's ready line does not prove that the connected callback has been recorded, hence the
  // poll.
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        return recorder_.Holds(
            [](const Recorder& r) { return r.exited == 0 && !r.connected.empty(); });
      },
      5000));
  const int status = probe.Fault();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  ASSERT_TRUE(testsupport::PollUntil(
      [&] { return recorder_.Holds([](const Recorder& r) { return r.exited == 1; }); }, 60000));
  // Held to the end of the test, so the fields are read directly from here on; calling Holds would
  // deadlock.
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  EXPECT_EQ(recorder_.connected, std::vector<pid_t>{probe.pid});
  ASSERT_EQ(recorder_.dumps.size(), 1u);
  EXPECT_EQ(recorder_.ptypes[0], L"renderer");
  const std::string dump = plat::WideToUtf8(recorder_.dumps[0]);
  struct stat info {};
  ASSERT_EQ(stat(dump.c_str(), &info), 0) << dump;
  // A dump holds the process's memory, so only its owner may read it. The mask strips the file
  // type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_GT(info.st_size, 0);
  EXPECT_EQ(dump.rfind(".dmp"), dump.size() - 4);
  if (access("/usr/bin/gcore", X_OK) == 0) {  // a real core, not the stand-in record
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the E of ELF would become part of the escape.
    EXPECT_EQ(testsupport::ReadFile(dump).substr(0, 4),
              "\x7f"
              "ELF");
  }
  struct stat socket_info {};
  ASSERT_EQ(stat(server_->socket_path().c_str(), &socket_info), 0);
  ASSERT_EQ(stat((home_.runtime_dir() + "/Tutorly_Vararor/crash").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// The same crash as above with server, client and debugger running as an ordinary user:
// the client's ptrace consent is what lets the server's gcore attach to it.
TEST(CrashServerAsUserTest, AFaultingClientIsDumpedWithoutRoot) {
  if (getuid() != 0)
    GTEST_SKIP() << "already not root: the crash tests above run as this user";
  const uid_t nobody = 65534;
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char folder[] = "/tmp/crashkit_user_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_EQ(chown(folder, nobody, nobody), 0);
  const std::string self = "/proc/self/exe";
  const char* bin = getenv("TUTORLY_BIN_DIR");
  if (!bin)
    GTEST_SKIP() << "TUTORLY_BIN_DIR is not set (run it through ctest)";
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
      _exit(90);
    setenv("TMPDIR", folder, 1);
    setenv("HOME", folder, 1);
    // The filter picks only the dump test, so this test does not start itself again. execl returns
    // only on failure, which leads to exit code 91.
    execl(self.c_str(), self.c_str(),
          "--gtest_filter=CrashServerTest.AFaultingClientLeavesOneDumpWithItsProcessType", nullptr);
    _exit(91);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Removed before the status is looked at, since the checks below can leave the test early.
  std::string remove = std::string("rm -rf ") + folder;
  EXPECT_EQ(std::system(remove.c_str()), 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Codes 90 and 91 come from the child's setup, apart from a test result, so they skip rather
  // than fail.
  if (WEXITSTATUS(status) == 90)
    GTEST_SKIP() << "cannot switch to the user nobody (65534) here";
  if (WEXITSTATUS(status) == 91)
    GTEST_SKIP() << "the user nobody cannot run the tests from this build folder";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CrashServerTest, ARegistrationNamingAnotherPidIsRefused) {
  const std::string path = server_->socket_path();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // Sequenced packets keep message boundaries, so the registration below arrives as one record.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::string message = "R";
  // The parent's pid belongs to a real process, but not to the one sending.
  const uint32_t other = static_cast<uint32_t>(getppid());
  const uint32_t none = 0;
  // The message is 9 bytes: "R", four bytes of pid and four of zero, the numbers in host byte
  // order.
  message.append(reinterpret_cast<const char*>(&other), 4);
  message.append(reinterpret_cast<const char*>(&none), 4);
  ASSERT_EQ(send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
  char reply = 0;
  EXPECT_EQ(recv(fd, &reply, 1, 0), 0);  // closed without an answer
  close(fd);
  EXPECT_TRUE(recorder_.Holds([](const Recorder& r) { return r.connected.empty(); }));
}

TEST_F(CrashServerTest, ThreadsOfClientsThatHaveGoneAreJoined) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, server_->socket_path().c_str());
  for (int i = 0; i < 5; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A malformed registration: the server closes the connection and the thread ends.
    ASSERT_EQ(send(fd, "X", 1, 0), 1);
    char reply = 0;
    EXPECT_EQ(recv(fd, &reply, 1, 0), 0);
    close(fd);
  }
  // The closed connection can be seen before the server's thread has been joined, so the count is
  // polled down to zero.
  EXPECT_TRUE(testsupport::PollUntil([&] { return server_->ClientThreadCount() == 0; }, 20000));
}

TEST_F(CrashServerTest, ASecondServerOnThePipeDoesNotStart) {
  crashkit::CrashGenerationServer second(kPipe, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, true, &dump_dir_);
  // The fixture's server already holds the same pipe name.
  EXPECT_FALSE(second.Start());
}

TEST(CrashpadClientTest, AFaultingChildLeavesItsCrashRecord) {
  testsupport::TempDir dir;
  Probe probe;
  ASSERT_TRUE(probe.Start({"ipcpipe", dir.path()}));
  const int status = probe.Fault();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  // Fault has waited for the child's death, so the record is complete by now. A child with pid
  // 4242 leaves 4242.crash, containing the line pid=4242.
  const std::string record = testsupport::ReadFile(dir.Path(std::to_string(probe.pid) + ".crash"));
  EXPECT_NE(record.find("pid=" + std::to_string(probe.pid) + "\n"), std::string::npos);
  EXPECT_NE(record.find("signal=11\n"), std::string::npos);
  EXPECT_NE(record.find("ptype=browser\n"), std::string::npos);
}

TEST(CrashReportSenderTest, AcceptedAddresses) {
  // |test_host| allows plain http for exactly that host: a longer name that merely begins with it,
  // or a user name before it, is refused, and so is another scheme such as ftp.
  struct Case {
    const char* url;
    const char* test_host;
    bool accepted;
  } cases[] = {
      {"https://crash.example/submit", "", true},
      {"HTTPS://crash.example/submit", "", true},
      {"http://crash.example/submit", "", false},
      {"http://127.0.0.1:8080/submit", "127.0.0.1", true},
      {"http://127.0.0.1.evil.example/submit", "127.0.0.1", false},
      {"http://user@127.0.0.1/submit", "127.0.0.1", false},
      {"ftp://crash.example/submit", "crash.example", false},
      {"https:///submit", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crashkit::CrashReportSender::IsAcceptedUrl(c.url, c.test_host), c.accepted) << c.url;
}

TEST(CrashReportSenderTest, SendsTheMultipartAndKeepsTheCheckpoint) {
  testsupport::LoopbackHttpServer collector;
  ASSERT_TRUE(collector.Start());
  testsupport::TempDir dir;
  const std::string dump = dir.WriteFile("abc.dmp", "DUMPDATA");
  const std::wstring checkpoint = plat::Utf8ToWide(dir.Path("crash_checkpoint.cfg"));
  crashkit::CrashReportSender sender(checkpoint);
  // The loopback collector speaks plain http, which the sender refuses without this.
  sender.set_insecure_test_host("127.0.0.1");
  const std::wstring url = plat::Utf8ToWide(collector.Url("/submit"));
  EXPECT_EQ(sender.SendCrashReport(url, {{L"uuid", L"abc"}, {L"ptype", L"Other"}},
                                   {{L"upload_file_minidump", plat::Utf8ToWide(dump)}}, nullptr),
            crashkit::RESULT_SUCCEEDED);
  ASSERT_EQ(collector.RequestCount(), 1u);
  const auto request = collector.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_NE(request.Header("Content-Type").find("multipart/form-data"), std::string::npos);
  EXPECT_NE(request.body.find("name=\"uuid\"\r\n\r\nabc\r\n"), std::string::npos);
  EXPECT_NE(request.body.find("name=\"upload_file_minidump\"; filename=\"abc.dmp\""),
            std::string::npos);
  EXPECT_NE(request.body.find("DUMPDATA"), std::string::npos);
  // The successful send is counted in the checkpoint file, as a 1 on its own line.
  EXPECT_NE(testsupport::ReadFile(dir.Path("crash_checkpoint.cfg")).find("\n1\n"),
            std::string::npos);

  // A new sender on the same checkpoint file sees the one report already sent, so a limit of 1
  // throttles it before anything else is posted.
  crashkit::CrashReportSender limited(checkpoint);
  limited.set_insecure_test_host("127.0.0.1");
  limited.set_max_reports_per_day(1);
  EXPECT_EQ(limited.SendCrashReport(url, {}, {}, nullptr), crashkit::RESULT_THROTTLED);

  testsupport::Reply failure;
  failure.status = 500;
  collector.SetDefaultReply(failure);
  EXPECT_EQ(sender.SendCrashReport(url, {}, {}, nullptr), crashkit::RESULT_FAILED);
  // No test host is set here, so the same http address is rejected by the address rule, not by the
  // collector's status 500.
  crashkit::CrashReportSender strict(L"");
  EXPECT_EQ(strict.SendCrashReport(url, {}, {}, nullptr), crashkit::RESULT_REJECTED);
}

TEST(UserInfoFileTest, ScrambleAndOwnedReads) {
  const std::string text = "{\"uid\":\"s1\",\"cid\":\"c9\"}";
  const std::string scrambled = crashkit::ScrambleUserInfo(text, crashkit::kDefaultUserInfoKey);
  EXPECT_NE(scrambled, text);
  EXPECT_EQ(crashkit::ScrambleUserInfo(scrambled, crashkit::kDefaultUserInfoKey), text);
  // Index 7 is the first to wrap round the seven-character key: 7 mod 7 = 0, so it meets key
  // character 0 again.
  EXPECT_EQ(scrambled[7] ^ text[7], crashkit::kDefaultUserInfoKey[0]);

  testsupport::TempDir dir;
  const std::string file = dir.WriteFile("info", "x");
  std::string content;
  EXPECT_TRUE(crashkit::ReadOwnedFile(file, &content));
  EXPECT_EQ(content, "x");
  ASSERT_EQ(symlink(file.c_str(), dir.Path("link").c_str()), 0);
  // Refused although the link leads to the very file just read: the open does not follow links.
  EXPECT_FALSE(crashkit::ReadOwnedFile(dir.Path("link"), &content));
  // A folder can be opened for reading, but fails the regular-file check that follows.
  EXPECT_FALSE(crashkit::ReadOwnedFile(dir.path(), &content));
  EXPECT_FALSE(crashkit::ReadOwnedFile(dir.Path("missing"), &content));
}

}  // namespace
