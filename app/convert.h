// Entries that the command line hands a validated run to.
#pragma once
#include "app/command_line.h"
#include "fw/fw_array.h"
#include "platform/win/console.h"

// Converts drawing i of the input list into file i of the output list, all of one output
// type, reporting each drawing on the console. Returns the process exit status:
// RVX_EXIT_OK when every drawing converted, RVX_EXIT_DRAWING_FAILED when any failed or was
// invalid, RVX_EXIT_ENVIRONMENT when the engine's data file is missing.
int ConvertFileList(const CFwStringArray& inputs, const CFwStringArray& outputs, int outputType, FwConsole* console,
                    int hide);

// The options dialog of the command line's /options switch: loads the settings, runs the
// dialog and saves the options when it is confirmed. Returns the process exit status.
int RunOptionsFromCommandLine();

// The command-line run of a validated command line: loads the settings, builds the input and
// output lists (a file run, or a folder run mirrored below the output folder), converts them
// and closes with the final box. Returns the process exit status.
int RunCommandLine(const CommandLineArgs& args, FwConsole* console);

// The whole command-line face after the single-instance check: help, options, validation,
// the settings-store gate and the run. argv without the program name.
int RunApplication(int argc, const char* const* argv);
