// A stand-in child process for the renderer dump: it lets its parent trace it (as pagehost
// does for the browser process) and sleeps until it is ended.
#include <sys/prctl.h>
#include <unistd.h>

int main() {
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(getppid()), 0, 0, 0);
  for (int i = 0; i < 600; ++i)
    sleep(1);
  return 0;
}
