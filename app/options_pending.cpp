// Stand-in for the options dialog until the user interface lands: it shows nothing and says
// so. Delete this file when the real RunOptionsFromCommandLine is added.
#include <cstdio>

#include "app/convert.h"

__attribute__((weak)) int RunOptionsFromCommandLine() {
  fprintf(stderr, "rvx: the options dialog is not available yet\n");
  return RVX_EXIT_USAGE;
}
