// The DWG kit's entry until the kit lands: it rewrites nothing and reports failure, so a
// drawing the engine cannot read counts as an invalid file.
#include "app/driver.h"

__attribute__((weak)) int ConvertDrawingVersion(const char*, const char*, const char*, const char*) { return 1; }
