/*
 * Exchanges one integer with a dialog field; reading stores the value before the checks, so even a
 * FALSE return has changed the caller's variable.
 */
#include "ui/options/page_ddx.h"

BOOL PageDdxInt(HWND dlg, int id, int& value, BOOL save, BOOL isSigned, BOOL rangeCheck, int minimum, int maximum) {
  if (!save) return FwDdxInt(dlg, id, value, FALSE, isSigned);
  BOOL ok = FALSE;
  UINT v = CFwWindow(dlg).GetDlgItemInt(id, &ok, isSigned);
  value = ok ? (int)v : 0;
  if (ok && rangeCheck) {
    bool out = isSigned ? (value < minimum || value > maximum) : (v < (UINT)minimum || v > (UINT)maximum);
    if (out) ok = FALSE;
  }
  if (!ok) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  return TRUE;
}
