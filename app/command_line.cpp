/*
 * Turns the argument words of a run into a CommandLineArgs record, checks that record for missing
 * or conflicting choices, and maps format names and output file names to output type codes.
 * RunApplication parses first, deals with help, unknown words and the options request, and only
 * then validates, so a request for help succeeds even beside bad switches. Parsing trims and
 * lowercases values that the later checks compare exactly, so validation relies on a record that
 * has been through the parser. The format table is shared by the checks and the type lookup, which
 * keeps the accepted names and the codes in step.
 */
#include "app/command_line.h"

#include <cstring>

#include "platform/win/locale.h"

namespace {

// An entry's index is the output type code that OutputTypeFromFormat returns, so the order must
// agree with the OUTPUT_ constants; "png" gives 4, for example. Entries are lowercase because
// IsKnownOutputFormat compares them exactly.
const char* const kFormats[] = {"tif", "jpg", "bmp", "gif", "png", "tga", "pcx", "wmf", "emf"};

// Each value from SW_INFILE on is an index into kSwitches. SW_NONE is -1 so that the numbering of
// real switches starts at 0.
enum SwitchId {
  SW_NONE = -1,
  SW_INFILE,
  SW_INFOLDER,
  SW_OUTFILE,
  SW_OUTFOLDER,
  SW_INFORMAT,
  SW_OUTFORMAT,
  SW_INCSUBFOLDER,
  SW_OPTIONS,
  SW_HELP,
  SW_HIDE,
  SW_VERBOSE,
  SW_JOBS,
};

// Must stay in the order of SwitchId, because switchOf returns the position found here: "/OUTFILE"
// matches the third entry and yields 2, SW_OUTFILE.
const char* const kSwitches[] = {"/infile",       "/infolder", "/outfile", "/outfolder", "/informat", "/outformat",
                                 "/incsubfolder", "/options",  "/?",       "/hide",      "/verbose",  "/jobs"};

int switchOf(const char* word) {
  for (int i = 0; i < (int)(sizeof kSwitches / sizeof kSwitches[0]); i++)
    if (FwStrICmp(word, kSwitches[i]) == 0) return i;
  return SW_NONE;
}

// Steps by whole characters in the locale's encoding and changes only single-byte ones, so a byte
// inside a multibyte character is never mistaken for a letter. Each replacement is one byte for
// one, so the length stays the same.
void lowerInPlace(CFwString& s) {
  char* p = s.GetBuffer(s.GetLength());
  if (!p) return;
  for (; *p;) {
    int n = LocaleCharLength(p);
    if (n == 1) *p = (char)LocaleToLower((unsigned char)*p);
    p += n;
  }
  s.ReleaseBuffer(-1);
}

}  // namespace

// clipToMargins in the canvas code compares this with 4; at 1 it shifts the drawing's origin by
// margin + 1 instead of margin.
int GetOsVersionCode() { return 1; }

CFwString BuildUsageText() {
  static const char* const pieces[] = {
      "Command Line Usage:\n\n",
      "* Set options\n",
      "rvx.exe /options\n\n\n",
      "* Convert a single file:\nrvx.exe /InFile source-file-name /OutFile destination-image-file-name [/Hide] "
      "[/Verbose]\n\n",
      "  Parameters:\n",
      "  /InFile\t\tInput file name, e.g. D:\\DWGs\\Building.dwg\n",
      "  /OutFile\t\tOutput file name, e.g. D:\\Images\\Building.jpg\n",
      "  /Hide\t\tHide the result window\n",
      "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
      "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n\n",
      "  Example: Convert sample.dwg to sample.tif\n  rvx.exe /InFile D:\\sample.dwg /OutFile E:\\sample.tif\n\n\n",
      "* Convert a folder:\nrvx.exe /InFolder source-folder /OutFolder destination-folder [/InFormat "
      "input-format] /OutFormat output-format [/IncSubFolder] [/Hide] [/Verbose] [/Jobs number]\n\n",
      "  Parameters:\n",
      "  /InFolder\tInput folder name, e.g. D:\\DWGs\n",
      "  /OutFolder\tOutput folder name, e.g. D:\\Images\n",
      "  /IncSubFolder\tInclude subdirectories.\n",
      "  /InFormat\tInput format, available values:\n",
      "\t\tDWG\tConvert all DWG files\n",
      "\t\tDXF\tConvert all DXF files\n",
      "\t\tALL\tConvert all DWG and DXF files (default)\n",
      "  /OutFormat\tOutput format, available values: TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, EMF\n",
      "  /Hide\t\tHide the result window\n",
      "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
      "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n",
      "  /Jobs\t\tNumber of drawings converted at once (default: one per processor core)\n\n",
      "  Example: Convert all dwg and dxf files to jpg files\n  rvx.exe /InFolder D:\\Drawings\\ /OutFolder "
      "F:\\Images\\ /InFormat ALL /OutFormat JPG /IncSubFolder",
  };
  CFwString usage;
  for (const char* p : pieces) usage += p;
  return usage;
}

// Index 0 is parsed like the rest, so argv must begin with the first argument and not the program
// name, which would be recorded as an unknown word.
void ParseCommandLine(int argc, const char* const* argv, CommandLineArgs* args) {
  // The shell has already split and unquoted the words: a switch with a value takes exactly the
  // next word, whatever it begins with ("/InFile /home/a.dwg"). A word where a switch belongs
  // that is none is refused, since joining it to a value would silently change the output.
  for (int i = 0; i < argc; i++) {
    const char* word = argv[i] ? argv[i] : "";
    int sw = switchOf(word);
    if (sw == SW_NONE) {
      // The dash spellings are not in kSwitches, so they are matched here before the word can be
      // refused. Any non-empty help value counts as the request.
      if (FwStrICmp(word, "-h") == 0 || FwStrICmp(word, "--help") == 0 || strcmp(word, "-?") == 0) {
        args->help = word;
        continue;
      }
      // A command line of blanks only is no word at all.
      CFwString blank(word);
      blank.TrimLeft();
      if (blank.IsEmpty()) continue;
      // Only the first stray word is kept, as that is the one RunApplication quotes in its
      // message.
      if (args->unknown.IsEmpty()) args->unknown = word;
      continue;
    }
    // Stays null for switches without a value, which then leave the following word to be read as a
    // switch of its own.
    CFwString* target = nullptr;
    switch (sw) {
      case SW_INFILE:
        target = &args->inFile;
        break;
      case SW_INFOLDER:
        target = &args->inFolder;
        break;
      case SW_OUTFILE:
        target = &args->outFile;
        break;
      case SW_OUTFOLDER:
        target = &args->outFolder;
        break;
      case SW_INFORMAT:
        target = &args->inFormat;
        break;
      case SW_OUTFORMAT:
        target = &args->outFormat;
        break;
      case SW_INCSUBFOLDER:
        // The word itself serves as the flag: callers only test whether the field is empty.
        args->incSubFolder = word;
        break;
      case SW_OPTIONS:
        args->options = word;
        break;
      case SW_HELP:
        args->help = word;
        break;
      case SW_HIDE:
        args->hide = 1;
        break;
      case SW_VERBOSE:
        args->verbose = 1;
        break;
      case SW_JOBS:
        target = &args->jobs;
        break;
      default:
        break;
    }
    // A repeated switch replaces the earlier value; a switch at the end has an empty one.
    if (target) *target = i + 1 < argc && argv[i + 1] ? argv[++i] : "";
  }
  // A value made only of blanks becomes empty here, so validation treats it like one that was not
  // given.
  CFwString* values[] = {&args->inFile,   &args->inFolder,  &args->outFile, &args->outFolder,
                         &args->inFormat, &args->outFormat, &args->jobs};
  for (CFwString* v : values) {
    v->TrimRight();
    v->TrimLeft();
  }
  // The exact comparisons below and in IsKnownOutputFormat need lowercase, and RunCommandLine
  // builds the output extension from this text, so "JPG" produces ".jpg" files.
  lowerInPlace(args->inFormat);
  lowerInPlace(args->outFormat);
  // An absent or unrecognised input format becomes "all" without an error, which makes the folder
  // scan look for both .dwg and .dxf.
  if (strcmp(args->inFormat, "dwg") != 0 && strcmp(args->inFormat, "dxf") != 0) args->inFormat = "all";
}

// Case matters here, unlike in OutputTypeFromFormat; null is simply not known.
int IsKnownOutputFormat(const char* format) {
  for (const char* f : kFormats)
    if (format && strcmp(format, f) == 0) return 1;
  return 0;
}

// Null or an unknown name falls back to BMP, so callers that must refuse such names check them
// beforehand. The loop bound has to follow the size of kFormats.
int OutputTypeFromFormat(const char* format) {
  for (int i = 0; i < 9; i++)
    if (format && FwStrICmp(format, kFormats[i]) == 0) return i;
  return OUTPUT_BMP;
}

int OutputTypeFromFileName(const char* path) {
  CFwString name(path);
  int len = name.GetLength();
  // The two four-letter extensions need their own test, since the last three characters of
  // "plan.jpeg" are "peg", which would fall through to BMP.
  if (len >= 5) {
    CFwString tail = name.Right(5);
    if (tail.CompareNoCase(".jpeg") == 0) return OUTPUT_JPG;
    if (tail.CompareNoCase(".tiff") == 0) return OUTPUT_TIF;
  }
  return OutputTypeFromFormat(name.Right(3));
}

int IsKnownOutputFileName(const char* path) {
  const char* name = path ? strrchr(path, '/') : nullptr;
  name = name ? name + 1 : (path ? path : "");
  const char* dot = strrchr(name, '.');
  // A name whose only dot comes first, such as ".png", has no extension. Searching after the last
  // slash keeps a dot in a folder name, as in "out.png/plan", from counting.
  if (!dot || dot == name) return 0;
  if (FwStrICmp(dot + 1, "tiff") == 0 || FwStrICmp(dot + 1, "jpeg") == 0) return 1;
  for (const char* f : kFormats)
    if (FwStrICmp(dot + 1, f) == 0) return 1;
  return 0;
}

// Zero stands for no usable number: empty text, a sign or other non-digit, a value above kMaxJobs,
// or zero itself.
int JobsFromText(const char* text) {
  if (!text || !*text) return 0;
  long n = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    // Testing after every digit stops a long run of digits before n can overflow.
    if (n > kMaxJobs) return 0;
  }
  return (int)n;
}

// Returns the 1-based position of the first failed check, or 0 when all pass; message may be null.
// Giving only /InFolder passes the first four checks and returns 5, for the missing output folder.
int ValidateCommandLine(const CommandLineArgs& a, CFwString* message) {
  struct Check {
    bool failed;
    const char* text;
  };
  // Order decides which message the user sees, so missing and conflicting inputs come before the
  // checks that depend on them.
  const Check checks[] = {
      {a.inFile.IsEmpty() && a.inFolder.IsEmpty(), "Please specify the input file or folder.\n\n"},
      {!a.inFile.IsEmpty() && !a.inFolder.IsEmpty(),
       "You can only specify one of the input parameter: /InFile or /InFolder.\n\n"},
      {!a.outFile.IsEmpty() && !a.outFolder.IsEmpty(),
       "You can only specify one of the output parameter: /OutFile or /OutFolder.\n\n"},
      {!a.inFile.IsEmpty() && a.outFile.IsEmpty(),
       "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {!a.inFolder.IsEmpty() && a.outFolder.IsEmpty(),
       "Please specify the output folder:  /OutFolder your-output-folder\n\n"},
      {!a.inFolder.IsEmpty() && !IsKnownOutputFormat(a.outFormat),
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {!a.jobs.IsEmpty() && JobsFromText(a.jobs) == 0,
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      // An output name that names no format would get an image of another format under it.
      {!a.inFile.IsEmpty() && !IsKnownOutputFileName(a.outFile),
       "Please specify the output file type:  /OutFile name.TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
  };
  for (int i = 0; i < (int)(sizeof checks / sizeof checks[0]); i++) {
    if (checks[i].failed) {
      if (message) *message = checks[i].text;
      return i + 1;
    }
  }
  return 0;
}
