#include "app/driver.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "app/canvas.h"
#include "app/command_line.h"
#include "app/convert.h"
#include "app/engine_start.h"
#include "app/folder_workers.h"
#include "app/input_guard.h"
#include "app/load.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/reader.h"
#include "engine/core/work_budget.h"
#include "engine/text/font.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/imagekit/cximage.h"
#include "services/fonts.h"

int TiffCompressionCode(int tiffComp, int colorMode) {
  switch (tiffComp) {
    case 0:
      return kTiffCompNone;
    case 1:
      return kTiffCompCcittG3;
    case 2:
      return kTiffCompCcittG4;
    case 3:
      return kTiffCompCcittRle;
    case 4:
      return colorMode == 2 ? kTiffCompDeflate : kTiffCompLzw;
    case 5:
      return kTiffCompDeflate;
    case 6:
      return kTiffCompPackBits;
    default:
      return kTiffCompNone;
  }
}

int ImageKitTypeOf(int outputType) {
  switch (outputType) {
    case OUTPUT_TIF:
      return (int)ImageKitType::Tif;
    case OUTPUT_JPG:
      return (int)ImageKitType::Jpg;
    case OUTPUT_BMP:
      return (int)ImageKitType::Bmp;
    case OUTPUT_GIF:
      return (int)ImageKitType::Gif;
    case OUTPUT_PNG:
      return (int)ImageKitType::Png;
    case OUTPUT_TGA:
      return (int)ImageKitType::Tga;
    case OUTPUT_PCX:
      return (int)ImageKitType::Pcx;
    default:
      return 0;
  }
}

namespace {

// 1 when both paths name the same existing file.
int sameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CFwString extensionOf(const char* path) {
  CFwString dir, base, ext;
  SplitPath(path, &dir, &base, &ext);
  return ext;
}

// Encodes the drawn bitmap into the output's format.
int encodeWithKit(const ConvertRun& run, CxImage& image, const char* outputPath) {
  image.SetFrame(1);
  image.SetResolution(MetafileResolution());
  if (run.page.greyFlag && !image.GrayScale()) return 0;
  switch (run.outputType) {
    case OUTPUT_TIF: {
      const uint32_t code = (uint32_t)TiffCompressionCode(run.page.tiffCompression, run.page.colorMode);
      image.SetCodecOption(code);
      // The fax codings take one bit a pixel.
      if (code == kTiffCompCcittRle || code == kTiffCompCcittG3 || code == kTiffCompCcittG4) image.DecreaseBpp(1);
      break;
    }
    case OUTPUT_JPG:
      image.SetJpegQuality(100);
      // The encoder turns palette rows into colour one row at a time, as widening the page
      // would (three bytes a pixel more); only a grey ramp is widened, or it would be
      // written as one grey component instead of colour.
      if (image.GetBpp() == 8 && image.IsGrayRamp()) image.IncreaseBpp(24);
      break;
    case OUTPUT_TGA:
      image.IncreaseBpp(8);
      break;
    default:
      break;
  }
  return image.Save(outputPath, (ImageKitType)ImageKitTypeOf(run.outputType)) ? 1 : 0;
}

}  // namespace

void PrepareConvertRun(int outputType, ConvertRun* run) {
  run->outputType = outputType;
  ConvertSettings* s = GetSettings();
  if (s) s->SetOutputType(outputType);  // in memory only: the device reads it
  run->page = ComputePageGeometry(outputType);
  int64_t w = PageCanvasSize(run->page.pageWidth);
  int64_t h = PageCanvasSize(run->page.pageHeight);
  bool fits = run->page.drawableOk && w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX;
  run->width = fits ? (int)w : 0;
  run->height = fits ? (int)h : 0;
  run->layoutMode = 0;
  run->layoutName = "";
  if (s) {
    s->GetOutputLayout(run->layoutMode);
    if (run->layoutMode == 2) {
      s->GetOutputLayoutName(run->layoutName);
      if (run->layoutName.IsEmpty()) run->layoutName = "Model";
    }
  }
}

int RenderOneOutput(const ConvertRun& run, const char* drawing, const char* outputPath) {
  if (!g_drawing || !outputPath || !*outputPath || run.width <= 0 || run.height <= 0) return 0;
  // Never write over the drawing being converted.
  if (sameFile(drawing, outputPath)) return 0;
  CleanOutputFolderOnce(outputPath);
  const PageGeometry& g = run.page;
  switch (run.outputType) {
    case OUTPUT_TIF:
    case OUTPUT_JPG:
    case OUTPUT_GIF:
    case OUTPUT_PNG:
    case OUTPUT_TGA:
    case OUTPUT_PCX:
    case OUTPUT_BMP: {
      if (run.outputType == OUTPUT_BMP && !g.greyFlag)
        return RenderToDib(outputPath, 0, run.width, run.height, g.margin, g.colorMode, (COLORREF)g.background);
      RenderedImage page;
      if (!RenderToImage(&page, run.width, run.height, g.margin, g.colorMode, (COLORREF)g.background)) return 0;
      return encodeWithKit(run, page.image, outputPath);
    }
    case OUTPUT_WMF:
    case OUTPUT_EMF:
      return RenderToMetafile(outputPath, run.outputType == OUTPUT_WMF, run.width, run.height, g.margin, g.colorMode);
    default:
      return 0;
  }
}

namespace {

// A layout path not yet written for this drawing: layout names that differ only in characters
// a file name cannot hold ("A/B", "A:B") would otherwise overwrite each other.
CFwString uniquePath(const CFwString& path, std::set<std::string>& used) {
  if (used.insert(path.c_str()).second) return path;
  std::string p = path.c_str();
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : p.size();
  for (int n = 2;; n++) {
    std::string candidate = p.substr(0, at) + "_" + std::to_string(n) + p.substr(at);
    if (used.insert(candidate).second) return CFwString(candidate.c_str());
  }
}

// The line that says what the DWG kit mended in a drawing it could read.
void noteRepairs(const char* drawing, const KitConvertNotes& notes) {
  std::string text;
  auto add = [&text](size_t n, const char* what) {
    if (!n) return;
    text += text.empty() ? "repaired while reading: " : ", ";
    text += std::to_string(n) + " " + what;
  };
  add(notes.damagedSkipped, "damaged parts passed over");
  add(notes.errorsFixed, "errors fixed");
  add(notes.entitiesDropped, "entities dropped");
  if (!text.empty()) DrawingNote(drawing, text.c_str());
}

// What keeps the folder of an output path from taking files ("" when nothing does): missing,
// not a folder, or closed to writing.
std::string outputFolderProblem(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "the folder " + folder + ": " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + ": " + strerror(errno);
  return "";
}

// Why an output could not be written, as far as can be told from outside the writers: a name
// longer than a file name may be, a folder that is missing or closed to writing, the drawing
// itself at that path. Otherwise the plain fact.
std::string outputProblem(const char* drawing, const std::string& path, int writeErrno) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string head = "cannot write " + name + ": ";
  if (name.size() > NAME_MAX)
    return head + "the name is " + std::to_string(name.size()) + " bytes long, more than the " +
           std::to_string(NAME_MAX) + " a file name may have";
  if (sameFile(drawing, path.c_str())) return head + "that is the drawing itself";
  std::string folderWhy = outputFolderProblem(path);
  if (!folderWhy.empty()) return head + folderWhy;
  // A full disk (or quota) is the user's to mend: say so, whether the writer kept its errno or not.
  if (writeErrno == ENOSPC || writeErrno == EDQUOT || writeErrno == EFBIG || writeErrno == EIO)
    return head + strerror(writeErrno);
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return head + strerror(ENOSPC);
  return head + "the image could not be made or saved";
}

// While a drawing converts, what the engine says about it goes to that drawing's notes.
const char* gNotedDrawing = nullptr;

void noteFromEngine(const char* text) { DrawingNote(gNotedDrawing, text); }

struct EngineNotesFor {
  explicit EngineNotesFor(const char* drawing) {
    gNotedDrawing = drawing;
    engSetNoteSink(noteFromEngine);
    fontsTakeSubstitutions();
    fontTakeShapeFilesNotDrawn();
  }
  ~EngineNotesFor() {
    // One line names every font the drawing asks for that another font drew. A shape file whose
    // shapes were left out (its own line says so) was not drawn with the stand-in it was given.
    std::vector<std::string> notDrawn = fontTakeShapeFilesNotDrawn();
    std::string text;
    for (const auto& [requested, drawnWith] : fontsTakeSubstitutions())
      if (std::find(notDrawn.begin(), notDrawn.end(), requested) == notDrawn.end())
        text += (text.empty() ? "font substitutes: " : ", ") + requested + " -> " + drawnWith;
    if (!text.empty()) DrawingNote(gNotedDrawing, text.c_str());
    engSetNoteSink(nullptr);
    gNotedDrawing = nullptr;
  }
};

}  // namespace

CFwString DrawingStatusStart(const char* drawing) {
  const char* slash = drawing ? strrchr(drawing, '/') : nullptr;
  CFwString line = "Converting ";
  line += LineSafeName(slash ? slash + 1 : (drawing ? drawing : "")).c_str();
  line += " ... ";
  return line;
}

bool OutputFolderReady(const char* drawing, const char* outputPath) {
  std::string path = outputPath ? outputPath : "";
  std::string folder = outputFolderProblem(path);
  if (folder.empty()) return true;
  size_t slash = path.rfind('/');
  DrawingNote(drawing, ("cannot write " + path.substr(slash == std::string::npos ? 0 : slash + 1) + ": " + folder +
                        "; the drawing is not converted")
                           .c_str());
  return false;
}

uint64_t DrawingWorkLimit(const ConvertRun& run, int64_t fileBytes) {
  if (!run.workLimit) return 0;
  if (const char* e = getenv("RVX_DRAWING_WORK_LIMIT")) {
    char* end = nullptr;
    errno = 0;
    unsigned long long steps = strtoull(e, &end, 10);
    if (*e >= '0' && *e <= '9' && *end == 0 && errno == 0 && steps > 0) return steps;
  }
  // Each drawing gets its own bound on the work of drawing it: a floor, and more for a larger
  // file, since a large drawing's work is real.
  return run.workLimit + kWorkPerInputByte * (uint64_t)(fileBytes > 0 ? fileBytes : 0);
}

DrawingOutcome ConvertOneDrawing(const ConvertRun& run, const char* drawing, const OutputPathFn& outputPath) {
  EngineNotesFor engineNotes(drawing);
  std::string reason;
  int64_t bytes = 0;
  uint8_t head[8] = {};
  size_t headLength = 0;
  if (!CheckDrawingInput(drawing, &reason, &bytes, head, sizeof head, &headLength)) {
    DrawingNote(drawing, reason.c_str());
    return DRAWING_INVALID;
  }
  uint64_t limit = DrawingWorkLimit(run, bytes);
  engBudgetStart(limit);
  // A DWG of a release the engine does not read (2004 and later) goes to the kit at once: its
  // first bytes say so, and the engine would only open and read the whole file to refuse it.
  bool kitRelease = false;
  if (dbDwgReleaseRefusal(head, headLength) != 0) {
    // The previous drawing goes before the kit reads this one, as a load would let it go; the
    // started engine's own switches (release 13 words it may read) then have the last word.
    CloseDrawing();
    if (!StartDrawingEngine() && EngineDataFileMissing()) return DRAWING_NO_ENGINE;
    kitRelease = dbDwgReleaseRefusal(head, headLength) != 0;
  }
  if (!kitRelease) LoadDrawing(drawing);
  if (!g_drawing && EngineDataFileMissing()) return DRAWING_NO_ENGINE;
  if (!g_drawing && !kitRelease && dbLastLoadFileChanged()) {
    // Read again it would be another drawing than the one whose first part was read.
    DrawingNote(drawing, "the file changed while it was read (cut short, grown or rewritten); no image written");
    return DRAWING_FAILED;
  }
  bool cutShort = g_drawing && LoadedDrawingCutShort();
  if (!g_drawing) {
    // The DWG kit rewrites the drawing at release 2000 and hands its copy over in memory.
    CFwString typeWord = extensionOf(drawing).Right(3);
    for (char* p = typeWord.GetBuffer(typeWord.GetLength()); *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    typeWord.ReleaseBuffer();
    SetConvertProgressName(DrawingNoteName(drawing));
    std::unique_ptr<rvx::dwg::TagSource> rewritten = ConvertDrawingToTags(drawing, typeWord);
    const KitConvertNotes& notes = ConvertDrawingVersionNotes();
    if (!rewritten) {
      DrawingNote(
          drawing,
          ("cannot be read: " + (notes.error.empty() ? std::string("damaged or not a drawing") : notes.error)).c_str());
      return DRAWING_INVALID;
    }
    if (!notes.damage.empty()) {
      // Only what came before the damage could be read: no partial page either.
      DrawingNote(drawing, ("the file is damaged (" + notes.damage + "); no image written").c_str());
      return DRAWING_FAILED;
    }
    if (notes.cutShort) {
      cutShort = true;
    } else {
      if (notes.missingEof) DrawingNote(drawing, rvx::dwg::TagSource::kMissingEofNote);
      noteRepairs(drawing, notes);
      LoadDrawingTags(std::move(rewritten), drawing);
    }
  }
  if (cutShort) {
    // What a file cut short holds is not the drawing: no partial page is written.
    DrawingNote(drawing, "the file is cut short (it ends before its end-of-file mark); no image written");
    return DRAWING_FAILED;
  }
  int success = g_drawing ? 1 : 0;
  int written = 0;
  std::set<std::string> used;
  auto renderTo = [&](const CFwString& path) {
    CFwString target = uniquePath(path, used);
    errno = 0;
    if (RenderOneOutput(run, drawing, target)) {
      written++;
      return true;
    }
    int writeErrno = errno;
    success = 0;
    if (!engBudgetExceeded()) DrawingNote(drawing, outputProblem(drawing, target.c_str(), writeErrno).c_str());
    if (engBudgetExceeded()) {
      char text[160];
      snprintf(text, sizeof text, "too complex to draw (more than %llu drawing steps); no image written",
               (unsigned long long)limit);
      DrawingNote(drawing, text);
      return false;
    }
    return true;
  };
  if (g_drawing) {
    int mode = run.layoutMode;
    if (mode == 1 || mode == 3) {
      for (int j = mode == 1 ? 0 : 1; j < GetLayoutCount(); j++) {
        SelectLayoutByIndex(j);
        if (!renderTo(outputPath(GetLayoutName(j)))) break;
      }
      if (mode == 3 && GetLayoutCount() <= 1)
        DrawingNote(drawing,
                    "it has no paper-space layout, and the options ask for the paper spaces only "
                    "(Output Layout); no image written");
    } else {
      if (mode == 2)
        SelectLayoutByName(run.layoutName);
      else
        SelectLayoutByIndex(0);
      renderTo(outputPath(nullptr));
    }
  }
  return success && written > 0 ? DRAWING_COMPLETED : DRAWING_FAILED;
}

int ConvertFileList(const CFwStringArray& inputs, const CFwStringArray& outputs, int outputType, FwConsole* console,
                    int hide) {
  ConvertRun run;
  PrepareConvertRun(outputType, &run);
  int count = inputs.GetCount() < outputs.GetCount() ? inputs.GetCount() : outputs.GetCount();
  if (count <= 0) return RVX_EXIT_OK;
  // One drawing converts here, under the limits a worker would give it: forking a worker for it
  // cost more than the drawing. Several go to worker processes, even with /Jobs 1: a worker is
  // where what a drawing costs the machine ends with it, and the next one starts clean.
  if (count == 1 && !WorkerHooksInstalled())
    return ConvertDrawingInProcess(run, inputs[0], outputs[0], console, hide, nullptr);
  return ConvertFileListInWorkers(run, inputs, outputs, count, console, hide, ConvertWorkers());
}
