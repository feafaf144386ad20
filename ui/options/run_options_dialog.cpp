// The /options switch of the command line.
#include <cstdio>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/ui_entry.h"
#include "ui/options/options_dlg.h"

int RunOptionsDialog() {
  if (!FwEnsureApplication()) {
    fprintf(stderr, "rvx: the options dialog cannot be shown (no display)\n");
    return RVX_EXIT_USAGE;
  }
  ConvertSettings* settings = GetSettings();
  if (!settings) {
    fprintf(stderr, "rvx: out of memory\n");
    return RVX_EXIT_ENVIRONMENT;
  }
  settings->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
  settings->Load();
  settings->ReplaceUnusableValues();
  COptionsDlg dlg;
  // A window on its way out (destroyed, not yet deleted) must not own the dialog: it would
  // take the dialog with it.
  HWND owner = FwGetActiveWindow();
  if (owner && !FwIsWindow(owner)) owner = nullptr;
  INT_PTR r = dlg.DoModal(owner);
  if (r == -1) {
    fprintf(stderr, "rvx: the options dialog could not be created\n");
    return RVX_EXIT_ENVIRONMENT;
  }
  if (r == IDOK) settings->SaveOptions();
  return RVX_EXIT_OK;
}
