// Entries of the window face that the program's start calls.
//
// The window face (ui/ and the Qt libraries under it) is a module of its own, rvx_ui.so,
// that the program loads only when a window or a box is to be shown: a command-line run, and
// every worker of a folder run, never loads the window's libraries. The program looks for the
// module beside itself (the build tree) and then in <prefix>/lib/rvx/ (an installed program).
//
// Each entry is defined by the folder that builds it:
//   ui/mainwnd/run_main_window.cpp defines RunMainWindow   (the empty command line),
//   ui/options/run_options_dialog.cpp defines RunOptionsDialog (the /options switch).
#pragma once

// Creates the main dialog, shows it and runs the message loop until the dialog ends; the
// loop's result, or 0 when the dialog cannot be created.
int RunMainWindow();

// The options dialog of the /options switch: loads the settings, runs the dialog modally and
// saves the options when it ends with OK. Returns the process exit status (0).
int RunOptionsDialog();

// What the module hands the program.
struct RvxUiModule {
  int (*runMainWindow)();     // as RunMainWindow
  int (*runOptionsDialog)();  // as RunOptionsDialog
  // The box that ends a command-line run: shows it and waits for its button; false when no
  // application can be made on the display.
  bool (*showResultBox)(const char* text, const char* caption);
};

// The module's file name and the one symbol the program looks up in it.
#define RVX_UI_MODULE_FILE "rvx_ui.so"
#define RVX_UI_MODULE_SYMBOL "RvxUiModuleEntry"
extern "C" const RvxUiModule* RvxUiModuleEntry();
