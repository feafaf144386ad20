// The /options switch of the command line.
#include <cstdio>

#include "app/command_line.h"
#include "app/settings.h"
#include "ui/options/options_dlg.h"
#include "ui/ui_entry.h"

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
  COptionsDlg dlg;
  INT_PTR r = dlg.DoModal(FwGetActiveWindow());
  if (r == -1) {
    fprintf(stderr, "rvx: the options dialog could not be created\n");
    return RVX_EXIT_ENVIRONMENT;
  }
  if (r == IDOK) settings->SaveOptions();
  return RVX_EXIT_OK;
}
