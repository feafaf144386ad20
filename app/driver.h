// The conversion of drawings into image files, shared by the command line and the window's
// worker: loading with the DWG-kit fallback, the layouts by mode, one output per layout.
#pragma once
#include <functional>

#include "app/page_geometry.h"
#include "engine/core/work_budget.h"
#include "fw/fw_string.h"

// The DWG kit: rewrites a drawing as a copy at the given version; 0 done, 1 failed.
int ConvertDrawingVersion(const char* source, const char* copy, const char* version, const char* typeWord);

// The TIFF Compression tag value of a TIFFComp setting.
int TiffCompressionCode(int tiffComp, int colorMode);
// The imaging kit's type of an output type (0 when the kit writes none).
int ImageKitTypeOf(int outputType);

enum DrawingOutcome {
  DRAWING_COMPLETED = 0,
  DRAWING_FAILED = 1,
  DRAWING_INVALID = 2,    // the engine and the DWG kit cannot read it
  DRAWING_NO_ENGINE = 3,  // the engine cannot start (no data file): the run stops
};

// What a run works out once before its first drawing.
struct ConvertRun {
  int outputType = 0;
  PageGeometry page{};
  int width = 0, height = 0;  // canvas size; 0 when the page cannot be made
  int layoutMode = 0;
  CFwString layoutName;
  // The bound on the work of drawing one drawing (see engine/core/work_budget.h).
  uint64_t workLimit = kDrawingWorkLimit;
};

// The bound on the work of drawing one drawing of `fileBytes` bytes: the run's floor and so much
// more per byte of the file, or the number of drawing steps RVX_DRAWING_WORK_LIMIT gives (a user
// may want a lower bound to give up sooner on drawings too complex to draw). 0: unbounded.
uint64_t DrawingWorkLimit(const ConvertRun& run, int64_t fileBytes);

// Reads the settings for a run of this output type (sets g_deviceRect).
void PrepareConvertRun(int outputType, ConvertRun* run);

// The output path of one layout: the layout's name, or null when one output is drawn.
using OutputPathFn = std::function<CFwString(const char* layoutName)>;

// Converts one drawing: loads it (with the DWG-kit fallback), draws the layouts the mode asks
// for and writes each output. "Completed" needs every output written and at least one.
DrawingOutcome ConvertOneDrawing(const ConvertRun& run, const char* drawing, const OutputPathFn& outputPath);

// The start of a drawing's line on the console, "Converting <file name> ... ", written before the
// drawing is converted; its status word and line break end it. What is said about the drawing
// on standard error meanwhile is written after the line, never inside it.
CFwString DrawingStatusStart(const char* drawing);

// Whether the folder of a drawing's output path can take files; when it cannot (missing, not a
// folder, closed to writing) the drawing's note says so and it is not converted: the runs ask
// before reading and drawing it.
bool OutputFolderReady(const char* drawing, const char* outputPath);

// Draws the selected layout of the loaded drawing to one output path; 1 on success. An
// output that would replace the drawing itself is refused.
int RenderOneOutput(const ConvertRun& run, const char* drawing, const char* outputPath);
