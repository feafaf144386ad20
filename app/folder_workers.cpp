#include "app/folder_workers.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/input_guard.h"
#include "app/load.h"
#include "app/output_names.h"
#include "fw/string_ids.h"
#include "platform/win/sysfiles.h"

namespace {

int gWorkers = 0;  // 0: one per available core

std::string fileNameOf(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "");
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = (const char*)data;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

bool readAll(int fd, void* data, size_t n) {
  char* p = (char*)data;
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

// What a worker sends back for each drawing.
struct WorkerReply {
  int32_t index;
  int32_t outcome;
};

// What a worker calls before each drawing; the shipped program installs nothing.
WorkerDrawingHook gWorkerDrawingHook = nullptr;
WorkerDrawingHook gWorkerDrawingDoneHook = nullptr;

// The exit status of a worker that ran out of the memory its drawing may take.
constexpr int kOutOfMemoryExit = 86;

// The sanitizers reserve terabytes of address space for their own bookkeeping: a bound on the
// address space would stop them, so their builds leave it out.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceBounded = false;
#else
constexpr bool kAddressSpaceBounded = true;
#endif
#else
constexpr bool kAddressSpaceBounded = true;
#endif

// The address space the worker holds before a drawing (its code, libraries, caches).
uint64_t addressSpaceInUse() {
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (f) {
    if (fscanf(f, "%llu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

// Bounds the worker's address space to what it holds now and what the drawing may take; an
// allocation past it fails, and the new-handler below ends the worker with its own status.
void boundMemoryFor(int64_t fileBytes) {
  if (!kAddressSpaceBounded) return;
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0) return;
  uint64_t want = addressSpaceInUse() + DrawingMemoryLimitBytes(fileBytes);
  if (lim.rlim_max != RLIM_INFINITY && want > (uint64_t)lim.rlim_max) want = (uint64_t)lim.rlim_max;
  lim.rlim_cur = (rlim_t)want;
  setrlimit(RLIMIT_AS, &lim);
}

[[noreturn]] void outOfMemory() {
  // Nothing is drawn or written after this: what is being written beside the output goes.
  SysTempCleanup();
  _exit(kOutOfMemoryExit);
}

// The body of one worker process: takes drawing numbers until its task pipe closes.
[[noreturn]] void workerMain(const ConvertRun& run, const CFwStringArray& inputs, const CFwStringArray& outputs,
                             int taskFd, int replyFd) {
  std::set_new_handler(outOfMemory);
  // A worker converts drawing after drawing: the heap it grew for one serves the next. Left to
  // itself the allocator would hand the top of the heap back after each drawing and fault it in
  // again for the next (a fault and a TLB flush per page, most of a small drawing's time), and
  // map large blocks afresh each time.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  for (;;) {
    int32_t index = -1;
    if (!readAll(taskFd, &index, sizeof index) || index < 0 || index >= inputs.GetCount()) break;
    const CFwString& drawing = inputs[index];
    const CFwString& output = outputs[index];
    struct stat st {};
    boundMemoryFor(stat(drawing, &st) == 0 ? (int64_t)st.st_size : 0);
    if (gWorkerDrawingHook) gWorkerDrawingHook(drawing);
    DrawingOutcome outcome = !OutputFolderReady(drawing, output)
                                 ? DRAWING_FAILED
                                 : ConvertOneDrawing(run, drawing, [&output](const char* layout) {
                                     CFwString path = output;
                                     if (layout) InsertLayoutName(path, layout);
                                     return path;
                                   });
    if (gWorkerDrawingDoneHook) gWorkerDrawingDoneHook(drawing);
    // The notes are in the pipe before the reply, so the run has them when the reply comes.
    fflush(stdout);
    fflush(stderr);
    WorkerReply reply = {index, (int32_t)outcome};
    if (!writeAll(replyFd, &reply, sizeof reply)) break;
  }
  CloseDrawing();
  fflush(stdout);
  fflush(stderr);
  SysTempCleanup();
  // No exit handlers: they belong to the run (its lock, its private folder).
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  int taskFd = -1, replyFd = -1, errFd = -1;
  int busy = -1;  // the drawing it holds
  std::chrono::steady_clock::time_point since;
  double limit = 0;
  bool timedOut = false;
  std::string err;  // what it wrote since its last reply
  std::string replyBytes;
};

struct Result {
  bool ready = false;
  int outcome = DRAWING_FAILED;
  std::string err;
};

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class WorkerPool {
 public:
  WorkerPool(const ConvertRun& run, const CFwStringArray& inputs, const CFwStringArray& outputs, int count)
      : run_(run), inputs_(inputs), outputs_(outputs), results_((size_t)count), count_(count) {}

  ~WorkerPool() {
    for (Worker& w : workers_) stop(w, SIGKILL);
  }

  bool start(int n) {
    workers_.resize((size_t)n);
    for (Worker& w : workers_)
      if (!spawn(w)) return false;
    for (Worker& w : workers_) assign(w);
    return true;
  }

  // Waits for something from the workers; results fill in as they come.
  void step() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Worker*, bool>> who;  // the worker, and whether it is its reply pipe
    for (Worker& w : workers_) {
      if (w.pid < 0) continue;
      fds.push_back({w.replyFd, POLLIN, 0});
      who.push_back({&w, true});
      fds.push_back({w.errFd, POLLIN, 0});
      who.push_back({&w, false});
    }
    if (fds.empty()) return;
    int ready = poll(fds.data(), fds.size(), 500);
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; ready > 0 && i < fds.size(); i++) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& w = *who[i].first;
      if (w.pid < 0) continue;
      if (who[i].second)
        readReply(w);
      else
        drainErr(w, false);
    }
    auto now = std::chrono::steady_clock::now();
    for (Worker& w : workers_) {
      if (w.pid < 0 || w.busy < 0 || w.timedOut) continue;
      if (std::chrono::duration<double>(now - w.since).count() > w.limit) {
        w.timedOut = true;
        kill(w.pid, SIGKILL);
      }
    }
  }

  Result* result(int i) { return results_[(size_t)i].ready ? &results_[(size_t)i] : nullptr; }
  bool workersLeft() const {
    for (const Worker& w : workers_)
      if (w.pid >= 0) return true;
    return false;
  }

 private:
  bool spawn(Worker& w) {
    int task[2], reply[2], err[2];
    if (pipe(task) != 0) return false;
    if (pipe(reply) != 0) {
      close(task[0]), close(task[1]);
      return false;
    }
    if (pipe(err) != 0) {
      close(task[0]), close(task[1]), close(reply[0]), close(reply[1]);
      return false;
    }
    // The run's private folder exists before the fork: each worker makes its own inside it.
    std::string base = SysTempFolder();
    fflush(stdout);
    fflush(stderr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      close(task[0]), close(task[1]), close(reply[0]), close(reply[1]), close(err[0]), close(err[1]);
      return false;
    }
    if (pid == 0) {
      // A worker ends with its run: a run stopped by a signal (even one it cannot handle) must
      // not leave workers drawing and writing images after it. TERM lets the worker remove
      // what it was writing; a run that died before this call is seen as a new parent.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
      // The run's ends of every pipe stay with the run, or a worker's end would never be seen.
      for (Worker& o : workers_) {
        closeFd(o.taskFd);
        closeFd(o.replyFd);
        closeFd(o.errFd);
      }
      close(task[1]);
      close(reply[0]);
      close(err[0]);
      dup2(err[1], 1);
      dup2(err[1], 2);
      close(err[1]);
      // Its own temporary folder, inside the run's: a worker that is killed leaves nothing
      // that the run's end does not remove.
      SysTempDetach();
      if (!base.empty()) setenv("TMPDIR", base.c_str(), 1);
      workerMain(run_, inputs_, outputs_, task[0], reply[1]);
    }
    close(task[0]);
    close(reply[1]);
    close(err[1]);
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    fcntl(reply[0], F_SETFL, fcntl(reply[0], F_GETFL) | O_NONBLOCK);
    w = Worker();
    w.pid = pid;
    w.taskFd = task[1];
    w.replyFd = reply[0];
    w.errFd = err[0];
    return true;
  }

  // Hands the worker the next drawing, or ends it when none is left.
  void assign(Worker& w) {
    if (w.pid < 0) return;
    if (next_ >= count_) {
      closeFd(w.taskFd);  // the worker ends at the end of its task pipe
      return;
    }
    int32_t index = next_++;
    w.busy = index;
    w.since = std::chrono::steady_clock::now();
    struct stat st {};
    w.limit = DrawingTimeLimitSeconds(stat(inputs_[index], &st) == 0 ? (int64_t)st.st_size : 0);
    w.timedOut = false;
    if (!writeAll(w.taskFd, &index, sizeof index)) closeFd(w.taskFd);  // its end shows as its death
  }

  void drainErr(Worker& w, bool toEnd) {
    char buf[8192];
    for (;;) {
      ssize_t n = read(w.errFd, buf, sizeof buf);
      if (n > 0) {
        w.err.append(buf, (size_t)n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && toEnd) {
        pollfd p = {w.errFd, POLLIN, 0};
        poll(&p, 1, 1000);
        if (p.revents) continue;
      }
      break;
    }
  }

  void readReply(Worker& w) {
    char buf[256];
    for (;;) {
      ssize_t n = read(w.replyFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        lost(w);
        return;
      }
      w.replyBytes.append(buf, (size_t)n);
    }
    while (w.replyBytes.size() >= sizeof(WorkerReply)) {
      WorkerReply r;
      memcpy(&r, w.replyBytes.data(), sizeof r);
      w.replyBytes.erase(0, sizeof r);
      // Everything the worker wrote before its reply is already in its pipe.
      drainErr(w, false);
      if (r.index == w.busy) {
        Result& res = results_[(size_t)r.index];
        res.outcome = r.outcome;
        res.err = std::move(w.err);
        res.ready = true;
      }
      w.err.clear();
      w.busy = -1;
      assign(w);
    }
  }

  // The worker's reply pipe ended: it finished, died or was stopped.
  void lost(Worker& w) {
    int held = w.busy;
    drainErr(w, true);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    closeFd(w.taskFd);
    closeFd(w.replyFd);
    closeFd(w.errFd);
    if (held >= 0) {
      const char* drawing = inputs_[held];
      std::string why;
      char text[200];
      if (w.timedOut) {
        snprintf(text, sizeof text, "took longer than %.0f seconds to convert; stopped, no image written", w.limit);
        why = text;
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit) {
        struct stat st {};
        uint64_t limit = DrawingMemoryLimitBytes(stat(drawing, &st) == 0 ? (int64_t)st.st_size : 0);
        snprintf(text, sizeof text, "needs more memory than its limit of %llu MB; stopped, no image written",
                 (unsigned long long)(limit >> 20));
        why = text;
      } else if (WIFSIGNALED(status)) {
        snprintf(text, sizeof text, "the conversion stopped on signal %d (%s); no image written", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
        why = text;
      } else {
        snprintf(text, sizeof text, "the conversion stopped (exit status %d); no image written",
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        why = text;
      }
      Result& res = results_[(size_t)held];
      res.err = std::move(w.err);
      res.err += "rvx: " + fileNameOf(drawing) + ": " + why + "\n";
      res.outcome = DRAWING_FAILED;
      res.ready = true;
      // What it was writing beside the output is no longer locked by anyone.
      SysRemoveStaleTempsBeside(folderOf(outputs_[held]).c_str());
      if (next_ < count_ && spawn(w)) assign(w);
    }
    w.err.clear();
  }

  static std::string folderOf(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  }

  void stop(Worker& w, int sig) {
    if (w.pid < 0) return;
    kill(w.pid, sig);
    int status;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    closeFd(w.taskFd);
    closeFd(w.replyFd);
    closeFd(w.errFd);
  }

  const ConvertRun& run_;
  const CFwStringArray& inputs_;
  const CFwStringArray& outputs_;
  std::vector<Worker> workers_;
  std::vector<Result> results_;
  int count_;
  int next_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- one drawing, no worker
//
// A worker costs a run of one drawing more than the drawing itself: forking the run and
// tearing the copy down again took about half of the CPU time of converting a one-line DXF
// (the common case of a script that calls the program once per file). A run of one drawing
// converts it in its own process instead, under the same limits a worker has: the memory bound
// on the address space with the same new-handler, a wall-clock timer for the time limit, and
// handlers for the signals that would have ended a worker. What the drawing's conversion
// writes is kept aside, as a worker's pipe keeps it, and follows the drawing's console line.
// When a limit stops the drawing, or it crashes, the handler writes what the run would have
// written for a lost worker, removes the temporaries and ends the run with the status of a
// failed drawing. Everything it writes is made before the drawing starts, since a signal
// handler may only write.

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct DirectRoad {
  int captureFd = -1;                // the memory file that holds the drawing's output
  int stdoutFd = -1, stderrFd = -1;  // the run's own, while the capture stands in for them
  std::string failedLine;            // the console's "Failed" line, empty for a hidden run
  std::string timeNote, memoryNote;
  std::string signalNotes[sizeof kFatalSignals / sizeof kFatalSignals[0]];
  struct sigaction oldActions[sizeof kFatalSignals / sizeof kFatalSignals[0]];
  struct sigaction oldAlarm;
  stack_t oldAltStack{};
  bool altStackSaved = false;
  struct rlimit oldLimit;
  bool limitSaved = false;
  std::new_handler oldNewHandler = nullptr;
};
DirectRoad* gDirect = nullptr;

void writeFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

// Async-signal-safe: the run's descriptors back, the drawing's output and the note after the
// console line, the temporaries removed, and the run ends.
// Hands what the capture file holds to sink a chunk at a time. It allocates nothing, so that the
// fault handlers can pass the captured lines on as well.
template <class Sink>
void readCapture(int fd, Sink sink) {
  char buf[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sink(buf, (size_t)n);
    at += n;
  }
}

[[noreturn]] void directRoadFails(const std::string& note) {
  DirectRoad& d = *gDirect;
  if (d.stdoutFd >= 0) dup2(d.stdoutFd, STDOUT_FILENO);
  if (d.stderrFd >= 0) dup2(d.stderrFd, STDERR_FILENO);
  writeFd(STDOUT_FILENO, d.failedLine.data(), d.failedLine.size());
  if (d.captureFd >= 0) {
    readCapture(d.captureFd, [](const char* bytes, size_t n) { writeFd(STDERR_FILENO, bytes, n); });
  }
  writeFd(STDERR_FILENO, note.data(), note.size());
  SysTempCleanup();
  _exit(RVX_EXIT_DRAWING_FAILED);
}

void onDirectSignal(int sig) {
  if (sig == SIGALRM) directRoadFails(gDirect->timeNote);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++)
    if (kFatalSignals[i] == sig) directRoadFails(gDirect->signalNotes[i]);
  _exit(RVX_EXIT_DRAWING_FAILED);
}

[[noreturn]] void directOutOfMemory() {
  // The bound goes first, or what is left to do could not allocate either.
  if (gDirect->limitSaved) setrlimit(RLIMIT_AS, &gDirect->oldLimit);
  directRoadFails(gDirect->memoryNote);
}

// A stack for the handlers: a drawing that overflows its stack still gets its line.
alignas(16) char gAltStack[64 * 1024];

void startDirectLimits(DirectRoad& d, const char* drawing, int64_t fileBytes) {
  std::string name = "rvx: " + fileNameOf(drawing) + ": ";
  char text[200];
  const double seconds = DrawingTimeLimitSeconds(fileBytes);
  snprintf(text, sizeof text, "took longer than %.0f seconds to convert; stopped, no image written\n", seconds);
  d.timeNote = name + text;
  snprintf(text, sizeof text, "needs more memory than its limit of %llu MB; stopped, no image written\n",
           (unsigned long long)(DrawingMemoryLimitBytes(fileBytes) >> 20));
  d.memoryNote = name + text;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++) {
    snprintf(text, sizeof text, "the conversion stopped on signal %d (%s); no image written\n", kFatalSignals[i],
             strsignal(kFatalSignals[i]));
    d.signalNotes[i] = name + text;
  }
  gDirect = &d;
  stack_t alt{};
  alt.ss_sp = gAltStack;
  alt.ss_size = sizeof gAltStack;
  d.altStackSaved = sigaltstack(&alt, &d.oldAltStack) == 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onDirectSignal;
  sa.sa_flags = SA_ONSTACK;
  sigfillset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++)
    sigaction(kFatalSignals[i], &sa, &d.oldActions[i]);
  sigaction(SIGALRM, &sa, &d.oldAlarm);
  d.limitSaved = getrlimit(RLIMIT_AS, &d.oldLimit) == 0;
  boundMemoryFor(fileBytes);
  d.oldNewHandler = std::set_new_handler(directOutOfMemory);
  struct itimerval timer {};
  // A limit beyond thirty years (or an infinite one) is no limit the timer could hold.
  const double timerSeconds = seconds < 1e9 ? seconds : 1e9;
  timer.it_value.tv_sec = (time_t)timerSeconds;
  timer.it_value.tv_usec = (suseconds_t)((timerSeconds - (double)(time_t)timerSeconds) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopDirectLimits(DirectRoad& d) {
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  std::set_new_handler(d.oldNewHandler);
  if (d.limitSaved) setrlimit(RLIMIT_AS, &d.oldLimit);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; i++)
    sigaction(kFatalSignals[i], &d.oldActions[i], nullptr);
  sigaction(SIGALRM, &d.oldAlarm, nullptr);
  // The stack the process had for its handlers before (a sanitizer's), or none.
  if (d.altStackSaved) {
    if (d.oldAltStack.ss_flags & SS_DISABLE) {
      stack_t none{};
      none.ss_flags = SS_DISABLE;
      sigaltstack(&none, nullptr);
    } else {
      sigaltstack(&d.oldAltStack, nullptr);
    }
  }
  gDirect = nullptr;
}

// Sends the drawing's output (both streams) to a memory file until release().
void captureOutput(DirectRoad& d) {
  fflush(stdout);
  fflush(stderr);
  d.captureFd = memfd_create("rvx-drawing-output", MFD_CLOEXEC);
  if (d.captureFd < 0) return;  // the output then goes straight out, as it comes
  d.stdoutFd = dup(STDOUT_FILENO);
  d.stderrFd = dup(STDERR_FILENO);
  if (d.stdoutFd < 0 || d.stderrFd < 0 || dup2(d.captureFd, STDOUT_FILENO) < 0 ||
      dup2(d.captureFd, STDERR_FILENO) < 0) {
    if (d.stdoutFd >= 0) dup2(d.stdoutFd, STDOUT_FILENO);
    if (d.stderrFd >= 0) dup2(d.stderrFd, STDERR_FILENO);
    closeFd(d.stdoutFd);
    closeFd(d.stderrFd);
    closeFd(d.captureFd);
  }
}

// The run's streams back; what the drawing wrote, read from the memory file.
std::string releaseOutput(DirectRoad& d) {
  fflush(stdout);
  fflush(stderr);
  std::string text;
  if (d.captureFd < 0) return text;
  dup2(d.stdoutFd, STDOUT_FILENO);
  dup2(d.stderrFd, STDERR_FILENO);
  closeFd(d.stdoutFd);
  closeFd(d.stderrFd);
  readCapture(d.captureFd, [&text](const char* bytes, size_t n) { text.append(bytes, n); });
  closeFd(d.captureFd);
  return text;
}

}  // namespace

int ConvertDrawingInProcess(const ConvertRun& run, const char* drawing, const char* output, FwConsole* console,
                            int hide, WorkerDrawingHook hook) {
  CFwString completed(FwStringRef(kStrCompleted));
  CFwString invalid(FwStringRef(kStrInvalidFile));
  CFwString failed(FwStringRef(kStrFailed));
  CleanOutputFolderOnce(output);
  if (!hide) ConsoleWrite(console, DrawingStatusStart(drawing));
  DirectRoad d;
  if (!hide) d.failedLine = std::string(failed.c_str()) + "\n";
  struct stat st {};
  const int64_t bytes = stat(drawing, &st) == 0 ? (int64_t)st.st_size : 0;
  captureOutput(d);
  startDirectLimits(d, drawing, bytes);
  if (hook) hook(drawing);
  const CFwString out = output;
  DrawingOutcome outcome = !OutputFolderReady(drawing, output)
                               ? DRAWING_FAILED
                               : ConvertOneDrawing(run, drawing, [&out](const char* layout) {
                                   CFwString path = out;
                                   if (layout) InsertLayoutName(path, layout);
                                   return path;
                                 });
  stopDirectLimits(d);
  const std::string said = releaseOutput(d);
  const char* text = outcome == DRAWING_COMPLETED ? completed.c_str()
                     : outcome == DRAWING_INVALID ? invalid.c_str()
                                                  : failed.c_str();
  if (!hide) {
    ConsoleWrite(console, text);
    ConsoleWrite(console, "\n");
  }
  if (!said.empty()) {
    fflush(stdout);
    fwrite(said.data(), 1, said.size(), stderr);
    fflush(stderr);
  }
  if (outcome == DRAWING_NO_ENGINE) return RVX_EXIT_ENVIRONMENT;
  return outcome == DRAWING_COMPLETED ? RVX_EXIT_OK : RVX_EXIT_DRAWING_FAILED;
}

bool WorkerHooksInstalled() { return gWorkerDrawingHook || gWorkerDrawingDoneHook; }

void SetWorkerDrawingHook(WorkerDrawingHook hook) { gWorkerDrawingHook = hook; }
void SetWorkerDrawingDoneHook(WorkerDrawingHook hook) { gWorkerDrawingDoneHook = hook; }

void SetConvertWorkers(int workers) { gWorkers = workers > 0 ? workers : 0; }

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = (int)sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

int ConvertWorkers() { return gWorkers > 0 ? gWorkers : AvailableCores(); }

double DrawingTimeLimitSeconds(int64_t fileBytes) {
  if (const char* e = getenv("RVX_DRAWING_TIME_LIMIT")) {
    char* end = nullptr;
    double s = strtod(e, &end);
    if (end != e && s > 0) return s;
  }
  // Ten minutes, and a second more per 100 kB: well above what the densest drawings take.
  return 600.0 + (double)(fileBytes > 0 ? fileBytes : 0) / 100000.0;
}

uint64_t DrawingMemoryLimitBytes(int64_t fileBytes) {
  if (const char* e = getenv("RVX_DRAWING_MEMORY_LIMIT")) {
    char* end = nullptr;
    errno = 0;
    unsigned long long mb = strtoull(e, &end, 10);
    if (*e >= '0' && *e <= '9' && *end == 0 && errno == 0 && mb > 0 && mb < (1ull << 40)) return (uint64_t)mb << 20;
  }
  // A gigabyte, and twelve bytes more per byte of the file: a DWG decodes into about seven times
  // its size, a DXF far less; a drawing that asks for more is built to exhaust the machine.
  return (uint64_t(1) << 30) + kMemoryPerInputByte * (uint64_t)(fileBytes > 0 ? fileBytes : 0);
}

int ConvertFileListInWorkers(const ConvertRun& run, const CFwStringArray& inputs, const CFwStringArray& outputs,
                             int count, FwConsole* console, int hide, int workers) {
  CFwString completed(FwStringRef(kStrCompleted));
  CFwString invalid(FwStringRef(kStrInvalidFile));
  CFwString failed(FwStringRef(kStrFailed));
  if (workers > count) workers = count;
  // Stale temporaries are cleared before the workers start, so that no worker takes another's
  // temporary for a leftover.
  for (int i = 0; i < count; i++) CleanOutputFolderOnce(outputs[i]);
  WorkerPool pool(run, inputs, outputs, count);
  if (!pool.start(workers)) {
    fprintf(stderr, "rvx: cannot start the worker processes (%s)\n", strerror(errno));
    return RVX_EXIT_ENVIRONMENT;
  }
  int status = RVX_EXIT_OK;
  for (int i = 0; i < count; i++) {
    if (!hide) ConsoleWrite(console, DrawingStatusStart(inputs[i]));
    Result* r;
    while (!(r = pool.result(i))) {
      if (!pool.workersLeft()) {
        fprintf(stderr, "rvx: the worker processes ended early\n");
        return RVX_EXIT_ENVIRONMENT;
      }
      pool.step();
    }
    const char* text = r->outcome == DRAWING_COMPLETED ? completed.c_str()
                       : r->outcome == DRAWING_INVALID ? invalid.c_str()
                                                       : failed.c_str();
    if (!hide) {
      // The drawing's line is whole before what its worker said about it follows.
      ConsoleWrite(console, text);
      ConsoleWrite(console, "\n");
    }
    if (!r->err.empty()) {
      fflush(stdout);
      fwrite(r->err.data(), 1, r->err.size(), stderr);
      fflush(stderr);
    }
    if (r->outcome == DRAWING_NO_ENGINE) return RVX_EXIT_ENVIRONMENT;
    if (r->outcome != DRAWING_COMPLETED) status = RVX_EXIT_DRAWING_FAILED;
  }
  return status;
}
