#include "platform/win/sysfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The folder's path kept in a fixed buffer so that a signal handler can read it.
char gTempPath[4096];
volatile sig_atomic_t gTempReady = 0;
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

void cleanupNow() {
  if (!gTempReady) return;
  gTempReady = 0;
  removeTree(AT_FDCWD, gTempPath, 0);
}

void onSignal(int sig) {
  cleanupNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

void onExit() { cleanupNow(); }

}  // namespace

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
  gTempReady = 1;
  return std::string(gTempPath) + "/";
}

void SysTempCleanup() { cleanupNow(); }

void SysInstallCleanupHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  atexit(onExit);
  const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : sigs) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
  }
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
