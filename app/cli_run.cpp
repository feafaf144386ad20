#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/convert.h"
#include "app/folder_scan.h"
#include "app/folder_workers.h"
#include "app/input_guard.h"
#include "app/load.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "fw/fw_module.h"
#include "fw/string_ids.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/win/console.h"
#include "platform/win/registry.h"

namespace {

const char kCaption[] = "Rastelle";

// Exits with the settings-store message when the store cannot be created or written. A
// conversion saves nothing: it goes on with a store it can read, saying once that it cannot be
// saved.
bool passSettingsGate(bool readingIsEnough) {
  if (SettingsStoreWritable()) return true;
  if (readingIsEnough && SettingsStoreReadable()) {
    fprintf(stderr, "rvx: the settings store %s cannot be saved (no write access); this run reads it and goes on\n",
            RegStorePath().c_str());
    return true;
  }
  // Say which file is in the way when it is not a file at all (a FIFO would have hung us).
  std::string store = RegStorePath();
  struct stat st;
  if (!store.empty() && stat(store.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    fprintf(stderr, "rvx: %s: the settings store is not a regular file\n", store.c_str());
  else  // whatever else made the store unusable: the user hears which file and why
    fprintf(stderr, "rvx: the settings store cannot be used: %s\n", RegLastProblem().c_str());
  CFwString text(FwStringRef(kStrRegistryDenied));
  CFwString caption(FwStringRef(kStrLimitedUser));
  ConsoleMessageBox(text, caption, MB_ICONQUESTION | MB_YESNO);
  return false;
}

}  // namespace

int RunCommandLine(const CommandLineArgs& args, FwConsole* console) {
  ConvertSettings* settings = GetSettings();
  if (!settings || !settings->GetProfile()) return RVX_EXIT_ENVIRONMENT;
  settings->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
  settings->Load();
  settings->ReplaceUnusableValues();
  SetConvertWorkers(JobsFromText(args.jobs));

  CFwStringArray inputs, outputs;
  int outputType;
  std::vector<UnreadableFolder> unreadable;
  int leftInOutput = 0;
  if (!args.inFile.IsEmpty()) {
    outputType = OutputTypeFromFileName(args.outFile);
    int slash = args.outFile.ReverseFind('/');
    if (slash > 0) CreateOutputFolder(args.outFile.Left(slash));
    inputs.Add(args.inFile);
    outputs.Add(args.outFile);
  } else {
    // Images written among the drawings would be taken as drawings by the next run, and the
    // scan leaves its own output tree out: nothing would be converted.
    struct stat in, out;
    if (stat(args.inFolder, &in) == 0 && stat(args.outFolder, &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      fprintf(stderr, "rvx: the output folder %s is the input folder; give another /OutFolder\n",
              args.outFolder.c_str());
      return RVX_EXIT_USAGE;
    }
    outputType = OutputTypeFromFormat(args.outFormat);
    SetDrawingNoteFolder(args.inFolder);
    const char* f1 = ".dwg";
    const char* f2 = ".dxf";
    if (strcmp(args.inFormat, "dwg") == 0)
      f2 = kNoDrawingFilter;
    else if (strcmp(args.inFormat, "dxf") == 0)
      f1 = ".dxf", f2 = kNoDrawingFilter;
    CFwString ext = FwConcatTextStr(".", args.outFormat);
    if (!args.hide) ConsoleWrite(console, "Verifying input and output...");
    int n = CollectDrawingFilesMirrored(args.inFolder, args.outFolder, f1, f2, ext, !args.incSubFolder.IsEmpty(),
                                        inputs, outputs, 1, 0);
    if (!args.hide) {
      CFwString line;
      line.Format(" %d files\n", n);
      ConsoleWrite(console, line);
    }
    // Drawings of one name in one folder (plan.dwg, plan.dxf) would write the same image.
    std::vector<int> renamed;
    MakeOutputNamesDistinct(outputs, &renamed);
    for (int i : renamed) {
      int slash = outputs[i].ReverseFind('/');
      std::string text = std::string("another drawing of this run has the same output name; written as ") +
                         (outputs[i].c_str() + slash + 1);
      DrawingNote(inputs[i], text.c_str());
    }
    unreadable = LastScanUnreadableFolders();
    for (const UnreadableFolder& f : unreadable)
      fprintf(stderr, "rvx: %s: the folder cannot be read (%s); its drawings are skipped\n",
              LineSafeName(f.path).c_str(), strerror(f.error));
    std::string outputInside;
    leftInOutput = LastScanDrawingsInOutputFolder(&outputInside);
    if (leftInOutput > 0)
      fprintf(stderr,
              "rvx: %s: the output folder lies inside the input folder; the %d drawing%s under it %s not "
              "converted\n",
              LineSafeName(outputInside).c_str(), leftInOutput, leftInOutput == 1 ? "" : "s",
              leftInOutput == 1 ? "is" : "are");
  }
  int status = ConvertFileList(inputs, outputs, outputType, console, args.hide);
  if (status == RVX_EXIT_OK && (!unreadable.empty() || leftInOutput > 0)) status = RVX_EXIT_DRAWING_FAILED;
  // The last drawing is closed before the run ends, like every one before it.
  CloseDrawing();
  // The box is for a person at a display; a terminal or a pipeline has nothing to click, and the
  // run just ends there.
  if (!args.hide && g_uiEntries.showResultBox) {
    fflush(stdout);
    g_uiEntries.showResultBox("Done! Please click 'OK' to close this window.", kCaption);
  }
  return status;
}

int RunApplication(int argc, const char* const* argv) {
  CommandLineArgs args;
  ParseCommandLine(argc, argv, &args);
  CFwString usage = BuildUsageText();
  if (!args.help.IsEmpty()) {
    ConsoleWriteStdout(usage + "\n");
    return RVX_EXIT_OK;
  }
  if (!args.unknown.IsEmpty()) {
    fprintf(stderr,
            "rvx: \"%s\" is not a switch (each value is one word: quote a path with blanks; "
            "rvx -h lists the switches)\n",
            args.unknown.c_str());
    return RVX_EXIT_USAGE;
  }
  if (!args.options.IsEmpty()) {
    if (!passSettingsGate(false)) return RVX_EXIT_ENVIRONMENT;
    return RunOptionsFromCommandLine();
  }
  CFwString message;
  if (ValidateCommandLine(args, &message)) {
    ConsoleMessageBox(message + usage, kCaption, MB_ICONWARNING);
    return RVX_EXIT_USAGE;
  }
  if (!passSettingsGate(true)) return RVX_EXIT_ENVIRONMENT;
  FwConsole console = {args.hide};
  if (args.verbose) SetConvertProgressShown(true);
  return RunCommandLine(args, &console);
}
