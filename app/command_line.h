// The command line: switches, the usage text, validation and the output type table.
#pragma once
#include "fw/fw_string.h"

// Exit statuses of the process.
enum RvxExitStatus {
  RVX_EXIT_OK = 0,              // every drawing converted (also help and options)
  RVX_EXIT_DRAWING_FAILED = 1,  // a drawing failed or was invalid
  RVX_EXIT_USAGE = 2,           // incomplete or contradictory command line
  RVX_EXIT_ENVIRONMENT = 3,     // settings store or data file unusable, or another instance runs
};

// Output type codes (the OutputType setting uses the same numbers).
enum OutputTypeCode {
  OUTPUT_TIF = 0,
  OUTPUT_JPG = 1,
  OUTPUT_BMP = 2,
  OUTPUT_GIF = 3,
  OUTPUT_PNG = 4,
  OUTPUT_TGA = 5,
  OUTPUT_PCX = 6,
  OUTPUT_WMF = 7,
  OUTPUT_EMF = 8,
};

struct CommandLineArgs {
  CFwString inFile;
  CFwString inFolder;
  CFwString outFile;
  CFwString outFolder;
  CFwString inFormat;      // lower case: "dwg", "dxf" or "all"
  CFwString outFormat;     // lower case, as typed
  CFwString incSubFolder;  // the switch word when given
  CFwString options;
  CFwString help;
  CFwString unknown;  // the first word where a switch belongs that is none
  CFwString jobs;     // drawings converted at once, as typed; empty for one per core
  int hide = 0;
  int verbose = 0;  // the DWG kit's progress lines on standard error
};

// 1 on an NT-family system of version 6 or later, as every current system is.
int GetOsVersionCode();

// The usage text (no final line break).
CFwString BuildUsageText();

// Reads argv (without the program name). A word that is one of the switch words, in any
// letter case, is a switch; a switch with a value takes the next word as it stands, whatever it
// begins with. -h, --help and -? ask for help as "/?" does. The first other word where a switch
// belongs goes to unknown (blank words are passed over). Values keep their case, except the two
// formats, which are lower-cased.
void ParseCommandLine(int argc, const char* const* argv, CommandLineArgs* args);

// The checks in order: 0 when the command line may run, else 1..8 with the message
// (without the usage text) in *message.
int ValidateCommandLine(const CommandLineArgs& args, CFwString* message);

// The output type of a format word ("tif" ... "emf", compared without regard to case);
// 2 (BMP) for any other text.
int OutputTypeFromFormat(const char* format);
// 1 when the (lower-cased) word is exactly one of the nine formats.
int IsKnownOutputFormat(const char* format);
// The output type of a file run from its output name: ".jpeg" and ".tiff" in any case, else
// the last three characters through the table (BMP when they name no format).
int OutputTypeFromFileName(const char* path);
// 1 when the file name's extension names an output format (the nine, .tiff and .jpeg, in any
// case); 0 for any other extension and for a name without one.
int IsKnownOutputFileName(const char* path);
// The number a /Jobs value asks for: 1..kMaxJobs, or 0 when the value is not such a number.
constexpr int kMaxJobs = 1024;
int JobsFromText(const char* text);
