// Loading one drawing into the engine, its list of drawable layouts and the layout selection.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/handle.h"
#include "engine/regen/views.h"
#include "fw/fw_array.h"

struct DrawingDb;
namespace rvx::dwg {
class TagSource;
}

struct LayoutEntry {
  DbHandle block;  // all zero for model space
  char name[512];
};

extern DrawingDb* g_drawing;
extern CFwArray<LayoutEntry*> g_layouts;
extern ViewRecord g_viewRecord;

// Closes the previous drawing and loads the one at path; g_drawing is null when it failed.
// The path becomes the drawing's source.
void LoadDrawing(const char* path);
// The same from the tags of a drawing held in memory (the DWG kit's rewrite of the drawing the
// user named, which is source).
void LoadDrawingTags(std::unique_ptr<rvx::dwg::TagSource> tags, const char* source);
// 1 when the drawing LoadDrawing loaded last ended before its end-of-file mark (a DXF cut
// short). Taken right after that file's own load: references read later while the drawing is
// measured or drawn do not change it.
int LoadedDrawingCutShort();
// The file the user named for the loaded drawing, which may differ from the path loaded (a
// rewritten copy in the temporary folder): references with relative paths are found beside it.
void SetDrawingSource(const char* path);
const char* GetDrawingSource();
// Closes the loaded drawing, if any (process end and tests).
void CloseDrawing();
int GetLayoutCount();
// The name of layout i ("" outside the list).
const char* GetLayoutName(int index);
int SelectLayoutByIndex(int index);
// Fits the view of the layout selected last to what it really draws, the first time it is drawn
// after its selection (measuring draws it); the canvas calls it before each draw.
void FitSelectedLayout();
// Selects the layout named so (in any case, or "LAYOUT n"/"LAYOUTn" by list index); model
// space when none matches. Returns the index selected.
int SelectLayoutByName(const char* name);
int16_t ProcessBlocksWithProgress(DrawingDb* db, int flags, void (*progress)(int));
void BuildLayoutList();
int BlockHasViewport(const DbHandle* handle);
void OnLoadProgress(int percent);
