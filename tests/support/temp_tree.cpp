/*
 * Gives tests a scratch folder that lives as long as its object, and runs child programs while
 * capturing what they write. A run forks, reads both output pipes from one poll loop until they
 * close or the time limit passes, and then reaps the child. The time limit and the delayed signal
 * have no threads or timers of their own: they set the poll timeout and are acted on at the top of
 * the loop.
 */
#include "tests/support/temp_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TempTree::TempTree() {
  std::string t = (std::filesystem::temp_directory_path() / "rvx-test-XXXXXX").string();
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  // mkdtemp rewrites the X characters in place, hence the writable, zero-terminated copy. On
  // failure the root stays empty and the destructor removes nothing.
  if (mkdtemp(buf.data())) root_ = buf.data();
}

TempTree::~TempTree() {
  std::error_code ec;
  if (!root_.empty()) {
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The mode changes before the increment descends into the folder, so an unreadable one can
      // be entered. Links are skipped because chmod follows them and would alter a folder outside
      // the tree.
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
  }
}

void TempTree::file(const std::string& rel, const std::string& content) const {
  std::filesystem::path p(at(rel));
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // a test goes on to read it or set its time.
  std::ofstream(p, std::ios::binary) << content;
}

void TempTree::dir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }

std::string TempTree::read(const std::string& rel) const {
  std::ifstream f(at(rel), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempTree::exists(const std::string& rel) const {
  // lstat does not follow links, so a dangling link still exists.
  struct stat st;
  return lstat(at(rel).c_str(), &st) == 0;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  ProcessResult r;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return r;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // Set after the fork, so the test's own environment is unchanged.
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process; the caller sees status 127.
    _exit(127);
  }
  // While the parent held a write end open, its reads would never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  const bool limited = options.timeLimit > 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(options.timeLimit);
  bool signalDue = false, signalSent = false, killed = false;
  Clock::time_point signalAt;
  // Milliseconds until the next thing to do on the clock, or -1 when nothing is.
  auto wait = [&]() -> int {
    long long ms = -1;
    auto until = [&](Clock::time_point t) {
      long long left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
      if (left < 0) left = 0;
      if (ms < 0 || left < ms) ms = left;
    };
    if (limited) until(end);
    if (signalDue && !signalSent) until(signalAt);
    return (int)ms;
  };
  // Both pipes are watched together, since a child blocked on a full error pipe would never finish
  // its output.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (limited && Clock::now() >= end) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (signalDue && !signalSent && Clock::now() >= signalAt) {
      kill(pid, options.signal);
      signalSent = true;
    }
    int n = poll(fds, 2, wait());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; i++) {
      // A hang-up is also read, because data may remain buffered; the closing read then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        open--;
      } else {
        (i == 0 ? r.out : r.err).append(buf, (size_t)got);
      }
    }
    // The whole output so far is searched, so a text split across two reads is still found. The
    // flag keeps the delay from restarting.
    if (!signalDue && !options.signalOn.empty() && r.out.find(options.signalOn) != std::string::npos) {
      signalDue = true;
      signalAt = Clock::now() + std::chrono::milliseconds(options.signalDelayMs);
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Tested first, so a run stopped at the limit reports -2 and leaves the signal field at 0.
  if (killed) {
    r.status = -2;
  } else if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else {
    r.status = -1;
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  }
  return r;
}

// The exit status is dropped, so a failing command and a silent one look alike.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool WaitProcessGone(int pid, int seconds) {
  const std::string statFile = "/proc/" + std::to_string(pid) + "/stat";
  // Ten looks a second; zero seconds returns false without looking.
  for (int i = 0; i < seconds * 10; ++i) {
    std::ifstream in(statFile);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name may itself contain parentheses or spaces, so the last ')' is the anchor: in
    // "12 (a) b) Z 1" the state letter stands two places after it. An empty read means the entry
    // is gone.
    size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z')) return true;
    usleep(100000);
  }
  return false;
}
