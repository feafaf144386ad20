#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/convert.h"
#include "app/folder_workers.h"
#include "app/load.h"
#include "app/folder_scan.h"
#include "app/input_guard.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/win/console.h"
#include "platform/win/registry.h"

namespace {

const char kCaption[] = "Rastelle";

// Exits with the settings-store message when the store cannot be created or written.
bool passSettingsGate() {
  if (SettingsStoreWritable()) return true;
  // Say which file is in the way when it is not a file at all (a FIFO would have hung us).
  std::string store = RegStorePath();
  struct stat st;
  if (!store.empty() && stat(store.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    fprintf(stderr, "rvx: %s: the settings store is not a regular file\n", store.c_str());
  CFwString text((const char*)61427);
  CFwString caption((const char*)61428);
  ConsoleMessageBox(text, caption, MB_ICONQUESTION | MB_YESNO);
  return false;
}

}  // namespace

int RunCommandLine(const CommandLineArgs& args, FwConsole* console) {
  ConvertSettings* settings = GetSettings();
  if (!settings || !settings->GetProfile()) return RVX_EXIT_ENVIRONMENT;
  settings->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
  settings->Load();
  SetConvertWorkers(JobsFromText(args.jobs));

  CFwStringArray inputs, outputs;
  int outputType;
  std::vector<UnreadableFolder> unreadable;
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
    const char* f1 = ".dwg";
    const char* f2 = ".dxf";
    if (strcmp(args.inFormat, "dwg") == 0) f2 = ".666";
    else if (strcmp(args.inFormat, "dxf") == 0) f1 = ".dxf", f2 = ".666";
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
      fprintf(stderr, "rvx: %s: the folder cannot be read (%s); its drawings are skipped\n", f.path.c_str(),
              strerror(f.error));
  }
  int status = ConvertFileList(inputs, outputs, outputType, console, args.hide);
  if (status == RVX_EXIT_OK && !unreadable.empty()) status = RVX_EXIT_DRAWING_FAILED;
  // The last drawing is closed before the run ends, like every one before it.
  CloseDrawing();
  if (!args.hide) ConsoleMessageBox("Done! Please click 'OK' to close this window.", kCaption, MB_OK);
  return status;
}

int RunApplication(int argc, const char* const* argv) {
  CommandLineArgs args;
  ParseCommandLine(argc, argv, &args);
  CFwString usage = BuildUsageText();
  if (!args.help.IsEmpty()) {
    ConsoleWriteStdout(usage);
    return RVX_EXIT_OK;
  }
  if (!args.options.IsEmpty()) {
    if (!passSettingsGate()) return RVX_EXIT_ENVIRONMENT;
    return RunOptionsFromCommandLine();
  }
  CFwString message;
  if (ValidateCommandLine(args, &message)) {
    ConsoleMessageBox(message + usage, kCaption, MB_ICONWARNING);
    return RVX_EXIT_USAGE;
  }
  if (!passSettingsGate()) return RVX_EXIT_ENVIRONMENT;
  FwConsole console = {args.hide};
  if (args.verbose) SetConvertProgressShown(true);
  return RunCommandLine(args, &console);
}
