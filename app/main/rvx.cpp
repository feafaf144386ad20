// The program's entry: one instance at a time, then the command line.
#include <cstdio>

#include "app/convert.h"
#include "app/fw_module.h"
#include "platform/win/instance.h"
#include "platform/win/sysfiles.h"

int main(int argc, char** argv) {
  SysInstallCleanupHandlers();
  if (g_module.Init(nullptr) != 0) {
    fprintf(stderr, "rvx: out of memory\n");
    return RVX_EXIT_ENVIRONMENT;
  }
  int status;
  int lock = InstanceAcquire("RastellePro");
  if (lock == 0) {
    fprintf(stderr, "rvx: another instance of Rastelle is running (lock file %s)\n",
            InstanceLockPath("RastellePro").c_str());
    status = RVX_EXIT_ENVIRONMENT;
  } else if (argc <= 1) {
    // The window face is not built in yet.
    fprintf(stderr, "rvx: the main window is not available; run with switches (rvx '/?' shows them)\n");
    status = RVX_EXIT_USAGE;
  } else {
    status = RunApplication(argc - 1, argv + 1);
  }
  InstanceRelease();
  g_module.Term();
  fflush(stdout);
  return status;
}
