// Entries of the window face that the program's start calls.
//
// Each is defined by the folder that builds it, in a file of a fixed name; ui/CMakeLists.txt
// tells the program's start which of them exist:
//   ui/mainwnd/run_main_window.cpp defines RunMainWindow   (the empty command line),
//   ui/options/run_options_dialog.cpp defines RunOptionsDialog (the /options switch).
#pragma once

// Creates the main dialog, shows it and runs the message loop until the dialog ends; the
// loop's result, or 0 when the dialog cannot be created.
int RunMainWindow();

// The options dialog of the /options switch: loads the settings, runs the dialog modally and
// saves the options when it ends with OK. Returns the process exit status (0).
int RunOptionsDialog();
