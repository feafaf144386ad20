// The window face: the main dialog and the message loop that runs until it ends.
#include <cstdio>

#include "app/ui_entry.h"
#include "fw/fw_module.h"
#include "ui/fw/fw.h"
#include "ui/mainwnd/main_dlg.h"

int RunMainWindow() {
  CMainDlg dlg;
  CFwMessageLoop loop;
  g_module.AddMessageLoop(&loop);
  HWND h = dlg.Create(nullptr);
  if (!h) {
    g_module.RemoveMessageLoop();
    fprintf(stderr, "rvx: the main window cannot be opened (no display?)\n");
    return 0;
  }
  if (dlg.StoreRefused()) {
    // The settings store is not usable; the user has been told.
    dlg.DestroyWindow();
    g_module.RemoveMessageLoop();
    return 0;
  }
  dlg.DragAcceptFiles(TRUE);
  dlg.ShowWindow(SW_SHOW);
  int code = loop.Run();
  g_module.RemoveMessageLoop();
  return code;
}
