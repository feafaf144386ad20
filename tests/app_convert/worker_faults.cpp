// Linked only into the tests' own build of the program (rvx_worker_faults): a worker hook that
// makes the worker taking a chosen drawing die or stop answering, so that the run's supervision
// can be seen at work. RVX_WORKER_FAULT="crash:<file name>" or "hang:<file name>" chooses it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/folder_workers.h"

namespace {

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
    for (;;) pause();
  }
}

[[maybe_unused]] const bool installed = (SetWorkerDrawingHook(injectFault), true);

}  // namespace
