// Number exchange of the option pages: like FwDdxInt, except that a read which fails (not a
// number, or outside the range) still leaves the value read in the variable (0 for a
// non-number); the pages store what was typed and correct it themselves.
#pragma once
#include "ui/fw/fw_window.h"

BOOL PageDdxInt(HWND dlg, int id, int& value, BOOL save, BOOL isSigned, BOOL rangeCheck = FALSE, int minimum = 0,
                int maximum = 0);
