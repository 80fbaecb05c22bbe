// A process that ends while liborrery's worker is still loading the first hand models.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ModelDir() {
  const char* dir = std::getenv("GLINT_MODEL_DIR");
  return dir ? dir : "";
}

// The system call the thread |tid| of |pid| is blocked in, or -1 while it runs (or is gone).
long BlockedSyscall(pid_t pid, pid_t tid) {
  std::istringstream in(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/task/" +
                                              std::to_string(tid) + "/syscall"));
  long number = -1;
  in >> number;
  return in ? number : -1;
}

TEST(OrreryExitTest, EndsCleanlyWhileTheFirstModelLoadRuns) {
  ASSERT_FALSE(ModelDir().empty());
  testsupport::TempDir models;
  // The detection model is a FIFO, so the worker's load waits in its read until this test
  // lets it go on; the other two models are the real ones.
  const std::string detect = models.Path("vx_hand_det_v7.0.model");
  ASSERT_EQ(mkfifo(detect.c_str(), 0600), 0);
  for (const char* name : {"vx_hand_box_reg_v8.0.model", "vx_hand_gesture_v8.0.model"})
    ASSERT_EQ(symlink((ModelDir() + "/" + name).c_str(), models.Path(name).c_str()), 0);

  testsupport::PipedChild child;
  ASSERT_TRUE(child.Start({ORRERY_EXIT_CHILD, models.path()}, true));
  // A writer can open the FIFO only once the worker has opened it for reading: the load
  // is then underway and waits for bytes that never come.
  int fifo = -1;
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        fifo = open(detect.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fifo >= 0 || errno != ENXIO;
      },
      60000));
  ASSERT_GE(fifo, 0);

  // The child returns from main; its main thread next blocks when the exit waits for the
  // worker, after every exit step that runs before that wait.
  ASSERT_TRUE(child.Send("\n"));
  EXPECT_TRUE(testsupport::PollUntil(
      [&] { return BlockedSyscall(child.pid(), child.pid()) == SYS_futex; }, 60000));
  // End of file: the detection model fails, the load goes on with the other two models.
  close(fifo);

  ASSERT_EQ(child.WaitExit(60000), 0);
  // The load's last code (the gesture model's) was the last line printed before the end.
  std::string out;
  while (child.ReadStdout(&out, 1000)) {
  }
  const size_t last_line = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  EXPECT_EQ(out.substr(last_line == std::string::npos ? 0 : last_line + 1), "0\n") << out;
}

}  // namespace
