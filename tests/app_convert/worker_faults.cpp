// Linked only into the tests' own build of the program (rvx_worker_faults): a worker hook that
// makes the worker taking a chosen drawing die or stop answering, so that the run's supervision
// can be seen at work. RVX_WORKER_FAULT="crash:<file name>" or "hang:<file name>" chooses it.
// RVX_READER_FAULT="cut:<file name>" or "grow:<file name>" changes a DXF between the reader's
// two passes over it (cut to half its length, or a comment group appended), as another program
// writing the file while it is converted would. RVX_TEMP_FAULT="fifo" or "link:<path>" swaps
// each temporary beside an output, once created, for a FIFO or a link to the path, as another
// user of a shared output folder could; "signal:<number>" sends the run that signal once the
// temporary exists and waits there (its pid in RVX_WORKER_PIDFILE), so that a test sees what a
// signal leaves while an image is being written. RVX_WORK_SPENT_FILE names a file where each drawing's
// line "<file name> <units spent> <bound> <shape-font steps>" (units: the larger of what drawing and measuring spent)
// is appended once it is converted, so that a test sees the work bound stop a drawing early instead of only reading its
// message.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/folder_workers.h"
#include "engine/core/reader.h"
#include "engine/core/work_budget.h"
#include "platform/win/sysfiles.h"

namespace {

// RVX_WORKER_PIDFILE: where a stuck worker says who it is, for the tests that see it end.
void writePid() {
  if (const char* pidFile = getenv("RVX_WORKER_PIDFILE")) {
    if (FILE* f = fopen(pidFile, "w")) {
      fprintf(f, "%d\n", (int)getpid());
      fclose(f);
    }
  }
}

void injectFault(const char* drawing) {
  const char* fault = getenv("RVX_WORKER_FAULT");
  if (!fault || !*fault || !drawing) return;
  const char* colon = strchr(fault, ':');
  const char* slash = strrchr(drawing, '/');
  if (!colon || strcmp(slash ? slash + 1 : drawing, colon + 1) != 0) return;
  std::string kind(fault, colon);
  if (kind == "crash") {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  } else if (kind == "hang") {
    writePid();
    for (;;) pause();
  }
}

void changeBetweenPasses(const char* path) {
  const char* fault = getenv("RVX_READER_FAULT");
  if (!fault || !*fault || !path) return;
  const char* colon = strchr(fault, ':');
  const char* slash = strrchr(path, '/');
  if (!colon || strcmp(slash ? slash + 1 : path, colon + 1) != 0) return;
  std::string kind(fault, colon);
  struct stat st;
  if (stat(path, &st) != 0) return;
  if (kind == "cut") {
    if (truncate(path, st.st_size / 2) != 0) abort();
  } else if (kind == "grow") {
    FILE* f = fopen(path, "ab");
    if (!f) abort();
    fputs("999\nwritten while it was read\n", f);
    fclose(f);
  }
}

void swapTemporary(const char* temp) {
  const char* fault = getenv("RVX_TEMP_FAULT");
  if (!fault || !*fault) return;
  std::string kind(fault);
  if (kind.rfind("signal:", 0) == 0) {
    writePid();
    kill(getppid(), atoi(fault + 7));
    for (;;) pause();
  }
  if (unlink(temp) != 0) abort();
  if (kind == "fifo") {
    if (mkfifo(temp, 0666) != 0) abort();
  } else if (kind.rfind("link:", 0) == 0) {
    if (symlink(fault + 5, temp) != 0) abort();
  }
}

void recordWorkSpent(const char* drawing) {
  const char* file = getenv("RVX_WORK_SPENT_FILE");
  if (!file || !*file || !drawing) return;
  const char* slash = strrchr(drawing, '/');
  if (FILE* f = fopen(file, "a")) {
    fprintf(f, "%s %llu %llu %llu\n", slash ? slash + 1 : drawing,
            (unsigned long long)std::max(gWorkBudget.spent, gWorkBudget.measured),
            (unsigned long long)gWorkBudget.limit, (unsigned long long)gWorkBudget.shapeSteps);
    fclose(f);
  }
}

[[maybe_unused]] const bool installed =
    (SetWorkerDrawingHook(injectFault), readerTestSetBetweenPassesHook(changeBetweenPasses),
     SysTestSetTempBesideHook(swapTemporary), SetWorkerDrawingDoneHook(recordWorkSpent), true);

}  // namespace
