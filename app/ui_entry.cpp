// The command line's door to the window face's options dialog.
#include <cstdio>

#include "app/convert.h"
#include "fw/fw_module.h"

// The options dialog of the command line goes through the entry the program's start set; a
// program without the window face says so.
int RunOptionsFromCommandLine() {
  if (g_uiEntries.runOptionsDialog) return g_uiEntries.runOptionsDialog();
  fprintf(stderr, "rvx: the options dialog is not available\n");
  return RVX_EXIT_ENVIRONMENT;
}
