// The program's entry: one instance at a time, then the command line or the window face.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/convert.h"
#include "fw/fw_module.h"
#include "platform/win/instance.h"
#include "platform/win/sysfiles.h"
#ifdef RVX_UI
#include <dlfcn.h>

#include "app/ui_entry.h"
#endif

#ifdef RVX_UI
// A display named for Qt to open (as the window face tells it): without one Qt would abort the
// process, so the window face refuses instead. Told before the module is loaded, so that a
// refusal costs no more than a command-line run.
static bool DisplayNamed() {
  for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = getenv(var);
    if (v && *v) return true;
  }
  return false;
}

static int NoDisplay(const char* what) {
  fprintf(stderr, "rvx: no display for the %s (DISPLAY is not set); run with switches (rvx '/?' shows them)\n", what);
  return RVX_EXIT_ENVIRONMENT;
}

// Loads the window face on first use: beside the program (the build tree), else in the lib
// folder of the prefix the program is installed in. Null when it cannot be loaded; `quiet`
// leaves the reason unsaid (the result box, which is only a courtesy).
static const RvxUiModule* WindowFace(bool quiet) {
  static const RvxUiModule* face = nullptr;
  static bool tried = false;
  if (tried) return face;
  tried = true;
  const std::string folder = SysModuleFolder();
  std::string why = std::string(RVX_UI_MODULE_FILE) + " is neither in " + folder + " nor in " + folder + "../lib/rvx/";
  for (const std::string& path : {folder + RVX_UI_MODULE_FILE, folder + "../lib/rvx/" RVX_UI_MODULE_FILE}) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* e = dlerror();
      why = e ? e : path;
      break;
    }
    auto entry = (const RvxUiModule* (*)())dlsym(module, RVX_UI_MODULE_SYMBOL);
    face = entry ? entry() : nullptr;
    if (!face) why = path + " has no " RVX_UI_MODULE_SYMBOL;
    break;
  }
  if (!face && !quiet) fprintf(stderr, "rvx: the window face cannot be loaded: %s\n", why.c_str());
  return face;
}

static int OptionsEntry() {
  if (!DisplayNamed()) return NoDisplay("options dialog");
  const RvxUiModule* face = WindowFace(false);
  if (!face) return RVX_EXIT_ENVIRONMENT;
  if (!face->runOptionsDialog) {
    fprintf(stderr, "rvx: the options dialog is not available\n");
    return RVX_EXIT_ENVIRONMENT;
  }
  return face->runOptionsDialog();
}
#endif

static int RunWindowFace() {
#ifdef RVX_UI
  if (!DisplayNamed()) return NoDisplay("main window");
  const RvxUiModule* face = WindowFace(false);
  if (!face) return RVX_EXIT_ENVIRONMENT;
  if (face->runMainWindow) {
    // The loop ends with the code the dialog posts when it closes (never 0); 0 means the window
    // never opened or the settings store was refused. The shell sees 0 for a normal close.
    return face->runMainWindow() != 0 ? RVX_EXIT_OK : RVX_EXIT_ENVIRONMENT;
  }
#endif
  fprintf(stderr, "rvx: the main window is not available; run with switches (rvx '/?' shows them)\n");
  return RVX_EXIT_ENVIRONMENT;
}

#ifdef RVX_UI
// A screen someone can click on: an X11 or Wayland display, and not a platform that draws
// nowhere (offscreen, minimal).
static bool VisibleDisplay() {
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (platform && (strncmp(platform, "offscreen", 9) == 0 || strncmp(platform, "minimal", 7) == 0)) return false;
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// The box at the end of a command-line run, as the window shows it, for a person who started the
// run at a terminal of a desktop; a run whose output goes to a pipe or a file is a script's,
// and nothing waits for a click there. It is shown by a child process, which alone loads the
// window face: a display that is set but cannot be reached makes Qt end its process, and that
// must not change how the run ends.
static bool ShowResultBox(const char* text, const char* caption) {
  if (!VisibleDisplay() || !isatty(STDOUT_FILENO)) return false;
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const RvxUiModule* face = WindowFace(true);
    if (face && face->showResultBox) face->showResultBox(text, caption);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
#endif

int main(int argc, char** argv) {
  SysInstallCleanupHandlers();
  // The private temporary folders that killed runs left go now; nothing else would remove them.
  SysRemoveStaleTempFolders(nullptr);
#ifdef RVX_UI
  g_uiEntries.runOptionsDialog = OptionsEntry;
  g_uiEntries.showResultBox = ShowResultBox;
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
