/*
 * Finds the child control behind a message sent to its page and sends the message back to that
 * child with OCM__BASE added. Depending on the message, the child comes from lParam itself, from
 * the structure lParam points to, or from a lookup by control id.
 */
#include "ui/options/page_reflect.h"

namespace {

// Messages the framework does not name, reflected through their control handle in lParam.
enum : UINT {
  kVKeyToItem = 0x002E,
  kCharToItem = 0x002F,
  kHScroll = 0x0114,
  kVScroll = 0x0115,
  kCtlColorFirst = 0x0132,
  kCtlColorLast = 0x0138,
  kParentNotify = 0x0210,
};

}  // namespace

BOOL ReflectNotifications(HWND page, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND child = nullptr;
  switch (msg) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      if (lParam) child = reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_DRAWITEM:
      if (wParam && lParam) child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      if (wParam && lParam) child = CFwWindow(page).GetDlgItem((int)reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID);
      break;
    case kVKeyToItem:
    case kCharToItem:
    case kHScroll:
    case kVScroll:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case kParentNotify:
      // Creation and destruction carry the child's handle in lParam; for the other events the
      // child is looked up by the id in the high word.
      if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY) child = reinterpret_cast<HWND>(lParam);
      else child = CFwWindow(page).GetDlgItem(HIWORD(wParam));
      break;
    default:
      if (msg >= kCtlColorFirst && msg <= kCtlColorLast) child = reinterpret_cast<HWND>(lParam);
      break;
  }
  // A menu command has lParam 0 and stops here, with result left untouched.
  if (!child || !FwIsWindow(child)) return FALSE;
  result = FwSendMessage(child, msg + OCM__BASE, wParam, lParam);
  return TRUE;
}
