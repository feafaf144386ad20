#include "platform/win/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
int gLockFd = -1;
}

std::string InstanceLockPath(const char* name) {
  const char* run = getenv("XDG_RUNTIME_DIR");
  if (run && *run) {
    std::string p = run;
    if (p.back() != '/') p += '/';
    return p + name + ".lock";
  }
  const char* tmp = getenv("TMPDIR");
  std::string p = (tmp && *tmp) ? tmp : "/tmp";
  if (p.back() != '/') p += '/';
  // The shared temporary folder holds one lock per user.
  return p + name + "-" + std::to_string((unsigned long)getuid()) + ".lock";
}

int InstanceAcquire(const char* name) {
  if (gLockFd >= 0) return 1;
  std::string path = InstanceLockPath(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int held = errno == EWOULDBLOCK;
    close(fd);
    return held ? 0 : -1;
  }
  gLockFd = fd;
  return 1;
}

void InstanceRelease() {
  if (gLockFd < 0) return;
  flock(gLockFd, LOCK_UN);
  close(gLockFd);
  gLockFd = -1;
}
