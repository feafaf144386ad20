// The module's one exported entry: the table of what the window face offers the program.
#include "app/ui_entry.h"
#include "ui/fw/fw_window.h"
#include "ui/skin/flat_skin.h"

namespace {

// The flat skin is switched on before anything is shown, unless the system language is
// Chinese; it takes effect when the first window is made.
void PrepareSkin() {
  if (FlatSkinWanted()) FlatSkinEnable(nullptr, 1);
}

int MainWindowEntry() {
  PrepareSkin();
  return RunMainWindow();
}

int OptionsEntry() {
  PrepareSkin();
  return RunOptionsDialog();
}

bool ResultBoxEntry(const char* text, const char* caption) {
  PrepareSkin();
  if (!FwEnsureApplication()) return false;
  FwMessageBox(nullptr, text, caption, MB_OK);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const RvxUiModule* RvxUiModuleEntry() {
  static const RvxUiModule entries = {
      MainWindowEntry,
      OptionsEntry,
      ResultBoxEntry,
  };
  return &entries;
}
