// The program's entry: one instance at a time, then the command line or the window face.
#include <cstdio>

#include "app/convert.h"
#include "app/fw_module.h"
#include "platform/win/instance.h"
#include "platform/win/sysfiles.h"
#ifdef RVX_UI
#include "ui/fw/fw_window.h"
#include "ui/skin/flat_skin.h"
#include "ui/ui_entry.h"
#endif

#if defined(RVX_UI_MAINWND) || defined(RVX_UI_OPTIONS)
// Without a display Qt would abort the process; the window face refuses instead.
static int NoDisplay(const char* what) {
  fprintf(stderr, "rvx: no display for the %s (DISPLAY is not set); run with switches (rvx '/?' shows them)\n",
          what);
  return RVX_EXIT_ENVIRONMENT;
}
#endif

#ifdef RVX_UI_OPTIONS
static int OptionsEntry() { return FwDisplayAvailable() ? RunOptionsDialog() : NoDisplay("options dialog"); }
#endif

static int RunWindowFace() {
#ifdef RVX_UI_MAINWND
  if (!FwDisplayAvailable()) return NoDisplay("main window");
  // The loop ends with the code the dialog posts when it closes (never 0); 0 means the window
  // never opened or the settings store was refused. The shell sees 0 for a normal close.
  return RunMainWindow() != 0 ? RVX_EXIT_OK : RVX_EXIT_ENVIRONMENT;
#else
  fprintf(stderr, "rvx: the main window is not available; run with switches (rvx '/?' shows them)\n");
  return RVX_EXIT_ENVIRONMENT;
#endif
}

int main(int argc, char** argv) {
  SysInstallCleanupHandlers();
#ifdef RVX_UI
  // The flat skin is switched on before anything is shown, unless the system language is
  // Chinese; it takes effect when the first window is made.
  if (FlatSkinWanted()) FlatSkinEnable(nullptr, 1);
#endif
#ifdef RVX_UI_OPTIONS
  g_uiEntries.runOptionsDialog = OptionsEntry;
#endif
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
    status = RunWindowFace();
  } else {
    status = RunApplication(argc - 1, argv + 1);
  }
  InstanceRelease();
  g_module.Term();
  fflush(stdout);
  return status;
}
