#include "platform/win/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
int gLockFd = -1;

// The folder of the lock when XDG_RUNTIME_DIR is not set: one per user below the temporary
// folder, mode 0700. A lock file straight in a shared /tmp could be planted by another user
// (as a file that we cannot open, or a link or FIFO), which would stop every run.
std::string privateFolder() {
  const char* tmp = getenv("TMPDIR");
  std::string p = (tmp && *tmp) ? tmp : "/tmp";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p + "/rvx-" + std::to_string((unsigned long)getuid());
}

// Makes the private folder, or accepts an existing one only when it is ours and closed to
// everyone else (not a link, owned by us, no group or other rights).
bool ensurePrivateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}
}  // namespace

std::string InstanceLockPath(const char* name) {
  const char* run = getenv("XDG_RUNTIME_DIR");
  if (run && *run) {
    std::string p = run;
    if (p.back() != '/') p += '/';
    return p + name + ".lock";
  }
  return privateFolder() + "/" + name + ".lock";
}

int InstanceAcquire(const char* name) {
  if (gLockFd >= 0) return 1;
  const char* run = getenv("XDG_RUNTIME_DIR");
  if (!(run && *run) && !ensurePrivateFolder(privateFolder())) return -1;
  std::string path = InstanceLockPath(name);
  // Never through a link; O_NONBLOCK so that a FIFO at the name cannot hold the start.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return -1;
  }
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
