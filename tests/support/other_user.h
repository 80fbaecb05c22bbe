// Acting as another local user of the machine, for tests of what one user's processes can
// do to another's: a child process that drops to uid and gid 65534 ("nobody"), or to
// another user id that no other test takes, and runs a function there. Only root can
// switch users; tests skip themselves otherwise.
#pragma once

#include <sys/types.h>

#include <functional>

namespace testsupport {

constexpr uid_t kOtherUser = 65534;

// The exit status RunAsOtherUser answers when the child could not become the other user.
constexpr int kCannotActAsOtherUser = 125;

// Whether this process can start children as the other user (it runs as root).
bool CanActAsOtherUser();

// Runs |work| in a forked child that has become |user| (its gid too, no supplementary groups)
// and waits for it. Answers |work|'s result (0..124), kCannotActAsOtherUser when the switch
// failed, or -1 when the child did not end through an exit.
int RunAsOtherUser(const std::function<int()>& work, uid_t user = kOtherUser);

// Starts the same as a child and answers its pid at once, without waiting (-1 when fork
// fails); the caller waits for it (see ChildExitCode).
pid_t StartAsOtherUser(const std::function<int()>& work, uid_t user = kOtherUser);

// Waits for a child and answers its exit status as RunAsOtherUser does.
int ChildExitCode(pid_t child);

}  // namespace testsupport
