#include "app/driver.h"

#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/dwgkit/kit_convert.h"
#include "platform/imagekit/cximage.h"
#include "platform/win/fonts.h"

int TiffCompressionCode(int tiffComp, int colorMode) {
  switch (tiffComp) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 4;
    case 3: return 2;
    case 4: return colorMode == 2 ? 32946 : 5;
    case 5: return 32946;
    case 6: return 32773;
    default: return 1;
  }
}

int ImageKitTypeOf(int outputType) {
  switch (outputType) {
    case OUTPUT_TIF: return (int)ImageKitType::Tif;
    case OUTPUT_JPG: return (int)ImageKitType::Jpg;
    case OUTPUT_BMP: return (int)ImageKitType::Bmp;
    case OUTPUT_GIF: return (int)ImageKitType::Gif;
    case OUTPUT_PNG: return (int)ImageKitType::Png;
    case OUTPUT_TGA: return (int)ImageKitType::Tga;
    case OUTPUT_PCX: return (int)ImageKitType::Pcx;
    default: return 0;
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
  if (run.page.greyFlag && !image.GrayScale()) return 0;
  switch (run.outputType) {
    case OUTPUT_TIF: {
      int code = TiffCompressionCode(run.page.tiffCompression, run.page.colorMode);
      image.SetCodecOption((uint32_t)code);
      if (code == 2 || code == 3 || code == 4) image.DecreaseBpp(1);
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
      return RenderToMetafile(outputPath, run.outputType == OUTPUT_WMF, run.width, run.height, g.margin,
                              g.colorMode);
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

// Why an output could not be written, as far as can be told from outside the writers: a name
// longer than a file name may be, a folder that is missing or closed to writing, the drawing
// itself at that path. Otherwise the plain fact.
std::string outputProblem(const char* drawing, const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string head = "cannot write " + name + ": ";
  if (name.size() > NAME_MAX)
    return head + "the name is " + std::to_string(name.size()) + " bytes long, more than the " +
           std::to_string(NAME_MAX) + " a file name may have";
  if (sameFile(drawing, path.c_str())) return head + "that is the drawing itself";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return head + "the folder " + folder + ": " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return head + folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return head + "the folder " + folder + ": " + strerror(errno);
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
  }
  ~EngineNotesFor() {
    // One line names every font the drawing asks for that another font drew.
    std::string text;
    for (const auto& [requested, drawnWith] : fontsTakeSubstitutions())
      text += (text.empty() ? "font substitutes: " : ", ") + requested + " -> " + drawnWith;
    if (!text.empty()) DrawingNote(gNotedDrawing, text.c_str());
    engSetNoteSink(nullptr);
    gNotedDrawing = nullptr;
  }
};

}  // namespace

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
  if (!CheckDrawingInput(drawing, &reason, &bytes)) {
    DrawingNote(drawing, reason.c_str());
    return DRAWING_INVALID;
  }
  uint64_t limit = DrawingWorkLimit(run, bytes);
  engBudgetStart(limit);
  LoadDrawing(drawing);
  if (!g_drawing && EngineDataFileMissing()) return DRAWING_NO_ENGINE;
  bool cutShort = g_drawing && LoadedDrawingCutShort();
  if (!g_drawing) {
    // The DWG kit rewrites the drawing at release 2000 and hands its copy over in memory.
    CFwString typeWord = extensionOf(drawing).Right(3);
    for (char* p = typeWord.GetBuffer(typeWord.GetLength()); *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    typeWord.ReleaseBuffer();
    std::unique_ptr<rvx::dwg::TagSource> rewritten = ConvertDrawingToTags(drawing, typeWord);
    const KitConvertNotes& notes = ConvertDrawingVersionNotes();
    if (!rewritten) {
      DrawingNote(drawing, ("cannot be read: " + (notes.error.empty() ? std::string("damaged or not a drawing") : notes.error)).c_str());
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
    if (RenderOneOutput(run, drawing, target)) {
      written++;
      return true;
    }
    success = 0;
    if (!engBudgetExceeded()) DrawingNote(drawing, outputProblem(drawing, target.c_str()).c_str());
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
    } else {
      if (mode == 2) SelectLayoutByName(run.layoutName);
      else SelectLayoutByIndex(0);
      renderTo(outputPath(nullptr));
    }
  }
  return success && written > 0 ? DRAWING_COMPLETED : DRAWING_FAILED;
}

int ConvertFileList(const CFwStringArray& inputs, const CFwStringArray& outputs, int outputType, FwConsole* console,
                    int hide) {
  CFwString completed((const char*)61423);
  CFwString invalid((const char*)61424);
  CFwString failed((const char*)61436);
  ConvertRun run;
  PrepareConvertRun(outputType, &run);
  int status = RVX_EXIT_OK;
  int count = inputs.GetCount() < outputs.GetCount() ? inputs.GetCount() : outputs.GetCount();
  if (count > 1 && ConvertWorkers() > 1)
    return ConvertFileListInWorkers(run, inputs, outputs, count, console, hide, ConvertWorkers());
  for (int i = 0; i < count; i++) {
    const CFwString& drawing = inputs[i];
    const CFwString& output = outputs[i];
    if (!hide) {
      int slash = drawing.ReverseFind('/');
      CFwString base = slash >= 0 ? drawing.Right(drawing.GetLength() - slash - 1) : drawing;
      // One whole line per drawing: what is said about it on standard error between the two
      // halves would otherwise run on into the next drawing's line.
      CFwString line = "Converting ";
      line += base;
      line += " ... ";
      ConsoleWrite(console, line);
    }
    DrawingOutcome outcome = ConvertOneDrawing(run, drawing, [&output](const char* layout) {
      CFwString path = output;
      if (layout) InsertLayoutName(path, layout);
      return path;
    });
    const char* text = outcome == DRAWING_COMPLETED ? completed.c_str()
                       : outcome == DRAWING_INVALID ? invalid.c_str()
                                                    : failed.c_str();
    if (!hide) {
      ConsoleWrite(console, text);
      ConsoleWrite(console, "\n");
    }
    if (outcome == DRAWING_NO_ENGINE) return RVX_EXIT_ENVIRONMENT;
    if (outcome != DRAWING_COMPLETED) status = RVX_EXIT_DRAWING_FAILED;
  }
  return status;
}
