// Stand-in for the conversion of a drawing list until the drawing conversion lands: it
// converts nothing and says so. Delete this file when the real ConvertFileList is added.
#include <cstdio>

#include "app/convert.h"

__attribute__((weak)) int ConvertFileList(const CFwStringArray& inputs, const CFwStringArray&, int, FwConsole*,
                                          int) {
  fprintf(stderr, "rvx: converting drawings is not available yet (%d drawing(s) not converted)\n",
          inputs.GetCount());
  return inputs.GetCount() > 0 ? RVX_EXIT_DRAWING_FAILED : RVX_EXIT_OK;
}
