#include "platform/win/sysfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

// The folder's path kept in a fixed buffer so that a signal handler can read it.
char gTempPath[4096];
volatile sig_atomic_t gTempReady = 0;
int gTempLockFd = -1;
bool gHandlersInstalled = false;

struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Removes the folder's entries and the folder with system calls only, so that it can run
// inside a signal handler. Subfolders one level deep are emptied too.
void removeTree(int parentFd, const char* name, int depth) {
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        LinuxDirent64* d = (LinuxDirent64*)(buf + off);
        off += d->d_reclen;
        const char* e = d->d_name;
        if ((e[0] == '.' && e[1] == 0) || (e[0] == '.' && e[1] == '.' && e[2] == 0)) continue;
        if (unlinkat(fd, e, 0) != 0 && depth < 4) removeTree(fd, e, depth + 1);
      }
    }
    close(fd);
  }
  unlinkat(parentFd, name, AT_REMOVEDIR);
}

// The temporaries beside outputs that are being written: fixed slots, so that a signal
// handler can walk them. A slot's path is complete before its state becomes 2. The states sit
// together and the paths apart: every run walks the states at its end, and with a path beside
// each state the walk touched 32 pages (a page fault each) to find them all free.
constexpr int kBesideSlots = 32;
struct BesideSlot {
  volatile sig_atomic_t state;  // 0 free, 1 being filled or emptied, 2 in use
  int lockFd;
};
BesideSlot gBeside[kBesideSlots];
char gBesidePath[kBesideSlots][4096];
std::mutex gBesideMutex;

void removeBesideNow() {
  for (int i = 0; i < kBesideSlots; i++)
    if (gBeside[i].state == 2) unlink(gBesidePath[i]);
}

void cleanupNow() {
  removeBesideNow();
  if (!gTempReady) return;
  gTempReady = 0;
  removeTree(AT_FDCWD, gTempPath, 0);
}

// Forgets the slot of a temporary; its lock goes with it.
void releaseBeside(const std::string& tempPath) {
  std::lock_guard<std::mutex> lock(gBesideMutex);
  for (int i = 0; i < kBesideSlots; i++) {
    BesideSlot& s = gBeside[i];
    if (s.state != 2 || tempPath != gBesidePath[i]) continue;
    s.state = 1;
    if (s.lockFd >= 0) close(s.lockFd);
    s.lockFd = -1;
    gBesidePath[i][0] = 0;
    s.state = 0;
    return;
  }
}

const char kBesidePrefix[] = ".rvx-";
const char kBesideSuffix[] = ".tmp";
const char kBesideAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void onSignal(int sig) {
  cleanupNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

void onExit() { cleanupNow(); }

}  // namespace

int SysIsTempFolderName(const char* name) {
  // mkdtemp's six characters are letters and digits.
  if (!name || strncmp(name, "rvx-", 4) != 0 || strlen(name) != 10) return 0;
  for (int i = 4; i < 10; ++i)
    if (!strchr(kBesideAlphabet, name[i])) return 0;
  return 1;
}

int SysRemoveStaleTempFolders(const char* base) {
  const char* tmp = getenv("TMPDIR");
  std::string dir = base && *base ? base : (tmp && *tmp) ? tmp : "/tmp";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int dfd = dirfd(d);
  int removed = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  while (dirent* e = readdir(d)) {
    if (!SysIsTempFolderName(e->d_name)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only our own folders that no live run holds. A folder changed within ten minutes may be one
    // that another run has just made and not yet locked.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && st.st_mtime + 600 < now.tv_sec &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeTree(dfd, e->d_name, 0);
      struct stat after;
      if (fstatat(dfd, e->d_name, &after, AT_SYMLINK_NOFOLLOW) != 0) removed++;
    }
    close(fd);
  }
  closedir(d);
  return removed;
}

std::string SysTempFolder() {
  if (gTempReady) return std::string(gTempPath) + "/";
  const char* tmp = getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string templ = base + "/rvx-XXXXXX";
  if (templ.size() >= sizeof gTempPath) return std::string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return std::string();
  memcpy(gTempPath, buf.data(), buf.size());
  // Held for the life of the run (and its workers, which inherit it): a later run's cleanup
  // sees that the folder is in use.
  int lockFd = open(gTempPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    close(lockFd);
    lockFd = -1;
  }
  if (gTempLockFd >= 0) close(gTempLockFd);
  gTempLockFd = lockFd;
  gTempReady = 1;
  return std::string(gTempPath) + "/";
}

void SysTempCleanup() { cleanupNow(); }

void SysTempDetach() { gTempReady = 0; }

void SysInstallCleanupHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  atexit(onExit);
  const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  for (int s : sigs) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
  }
}

namespace {
void (*gTempBesideHook)(const char*) = nullptr;
}

void SysTestSetTempBesideHook(void (*hook)(const char* tempPath)) { gTempBesideHook = hook; }

int SysCreateTempBeside(const char* target, std::string* tempPath) {
  if (!target || !*target || !tempPath) {
    errno = EINVAL;
    return -1;
  }
  std::string t(target);
  size_t slash = t.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != (ssize_t)sizeof bits) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      bits = (uint64_t)ts.tv_nsec ^ ((uint64_t)getpid() << 32) ^ ((uint64_t)counter.fetch_add(1) * 2654435761u);
    }
    char name[6 + 1];
    for (int i = 0; i < 6; ++i) {
      name[i] = kBesideAlphabet[bits % 62];
      bits /= 62;
    }
    name[6] = 0;
    std::string path = dir + kBesidePrefix + name + kBesideSuffix;
    if (path.size() >= sizeof gBesidePath[0]) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The lock tells a later run's cleanup that this one is alive; a duplicate keeps it when
    // the writer closes its descriptor.
    flock(fd, LOCK_EX | LOCK_NB);
    int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> lock(gBesideMutex);
    for (int i = 0; i < kBesideSlots; i++) {
      BesideSlot& s = gBeside[i];
      if (s.state != 0) continue;
      s.state = 1;
      s.lockFd = lockFd;
      memcpy(gBesidePath[i], path.c_str(), path.size() + 1);
      s.state = 2;
      lockFd = -1;
      break;
    }
    // With every slot taken the file is still written; only a signal would leave it behind.
    if (lockFd >= 0) close(lockFd);
    *tempPath = path;
    if (gTempBesideHook) gTempBesideHook(path.c_str());
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int SysCommitTempBeside(const std::string& tempPath, const char* target) {
  if (!target || rename(tempPath.c_str(), target) != 0) {
    int saved = errno;
    unlink(tempPath.c_str());
    releaseBeside(tempPath);
    errno = saved;
    return 0;
  }
  releaseBeside(tempPath);
  return 1;
}

void SysDiscardTempBeside(const std::string& tempPath) {
  unlink(tempPath.c_str());
  releaseBeside(tempPath);
}

int SysIsTempBesideName(const char* name) {
  if (!name) return 0;
  size_t n = strlen(name), p = sizeof kBesidePrefix - 1, s = sizeof kBesideSuffix - 1;
  if (n != p + 6 + s || strncmp(name, kBesidePrefix, p) != 0 || strcmp(name + p + 6, kBesideSuffix) != 0) return 0;
  for (size_t i = p; i < p + 6; ++i)
    if (!name[i] || !strchr(kBesideAlphabet, name[i])) return 0;
  return 1;
}

int SysRemoveStaleTempsBeside(const char* folder) {
  std::string dir = folder && *folder ? folder : ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int dfd = dirfd(d);
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (!SysIsTempBesideName(e->d_name)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only our own regular files, and only when no live writer holds the lock.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_nlink > 0 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (unlinkat(dfd, e->d_name, 0) == 0) removed++;
    }
    close(fd);
  }
  closedir(d);
  return removed;
}

int SysFileExists(const char* path) {
  if (!path || !*path) return 0;
  size_t n = strlen(path);
  if (n > 1 && path[n - 1] == '/') return 0;
  struct stat st;
  return stat(path, &st) == 0 ? 1 : 0;
}

int SysIsDirectory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int SysMakeDirectory(const char* path) {
  if (!path || !*path) return 0;
  return mkdir(path, 0777) == 0 ? 1 : 0;
}

int SysCreateExclusive(const char* path) {
  if (!path || !*path) return -1;
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string SysFindCaseInsensitive(const char* path) {
  if (!path || !*path) return std::string();
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return p;
  std::string cur = p[0] == '/' ? "/" : "";
  size_t pos = p[0] == '/' ? 1 : 0;
  while (pos <= p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string comp = p.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;
    std::string exact = cur + comp;
    if (lstat(exact.c_str(), &st) == 0) {
      cur = exact;
    } else {
      DIR* d = opendir(cur.empty() ? "." : cur.c_str());
      if (!d) return std::string();
      std::vector<std::string> hits;
      while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, comp.c_str()) == 0) hits.emplace_back(e->d_name);
      }
      closedir(d);
      if (hits.empty()) return std::string();
      std::sort(hits.begin(), hits.end());  // a stable answer when several differ in case
      cur += hits[0];
    }
    if (pos <= p.size()) cur += '/';
  }
  if (!cur.empty() && cur.size() > 1 && cur.back() == '/') cur.pop_back();
  return stat(cur.c_str(), &st) == 0 ? cur : std::string();
}

std::string SysModuleFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  std::string s(buf);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "./" : s.substr(0, slash + 1);
}

std::string SysProgramDataFolder() {
  std::string program = SysModuleFolder();
  struct stat st;
  if (stat((program + "vexinit.dat").c_str(), &st) == 0) return program;
  std::string shared = program + "../share/rvx/";
  if (stat((shared + "vexinit.dat").c_str(), &st) == 0) return shared;
  return program;
}

extern char** environ;

int SysOpenDocument(const char* target) {
  if (!target || !*target) return 0;
  // A target starting with '-' would read as an option of the opener.
  std::string arg = target[0] == '-' ? std::string("./") + target : std::string(target);
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(arg.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  // The opener returns at once after handing over; reap it so no zombie is left.
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}
