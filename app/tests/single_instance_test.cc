// The instance lock when no lock can be made: in a session without XDG_RUNTIME_DIR the
// runtime folder is /tmp/Tutorly_Vararor-<uid>, a name any user of the machine can take
// first.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/single_instance.h"
#include "tests/support/other_user.h"

namespace {

// The user whose client starts here: an id no other test acts as, so the runtime folder name
// this test takes is no other test's.
constexpr uid_t kStartingUser = 65533;

// A start that finds its runtime folder taken by another user cannot hold the lock: it says
// so and ends with a failure, not with the 0 of a second start that found an instance.
TEST(SingleInstance, ARuntimeFolderAnotherUserTookEndsTheStartWithAFailure) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  const std::string taken = "/tmp/Tutorly_Vararor-" + std::to_string(kStartingUser);
  // Made by this process (root), which stands for the other user.
  const bool made = mkdir(taken.c_str(), 0700) == 0;
  struct stat st;
  ASSERT_TRUE(made ||
              (errno == EEXIST && lstat(taken.c_str(), &st) == 0 && st.st_uid != kStartingUser))
      << taken;
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const int code = testsupport::RunAsOtherUser(
      [&] {
        unsetenv("XDG_RUNTIME_DIR");
        if (dup2(said[1], STDERR_FILENO) < 0)
          return 10;
        checkSingleInstance();
        return 11;  // the lock was taken
      },
      kStartingUser);
  close(said[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(said[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(said[0]);
  if (made)
    rmdir(taken.c_str());
  ASSERT_NE(code, testsupport::kCannotActAsOtherUser) << "cannot switch to another user";
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("instance lock"), std::string::npos) << text;
}

}  // namespace
