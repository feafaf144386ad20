// Plot-style tables: CTB (one style per colour) and STB (named styles) files, read into a table
// that lives for one draw, and the lookups the entity walk makes in it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;

constexpr int PLOT_TEXT_FIELD = 512;
constexpr int PLOT_ACI_COUNT = 255;
constexpr int PLOT_CUSTOM_LINEWEIGHTS = 27;
// File layout: 52 unread bytes, the two sizes, then the zlib stream.
constexpr int32_t PLOT_FILE_SIZES_OFFSET = 52;
constexpr int32_t PLOT_FILE_DATA_OFFSET = 60;
// The text of a real table is a few hundred kilobytes at most; a larger declared size is damage.
constexpr uint32_t PLOT_MAX_TEXT_SIZE = 8u * 1024u * 1024u;
// The most styles a table keeps (its count is 16-bit).
constexpr int16_t PLOT_MAX_STYLES = 32767;

struct PlotStyle {
  char name[PLOT_TEXT_FIELD];
  char localized_name[PLOT_TEXT_FIELD];
  char description[PLOT_TEXT_FIELD];
  int32_t color;  // 16777215 in the file is stored as -1
  int16_t color_policy;
  int16_t physical_pen_number;
  int16_t virtual_pen_number;
  int16_t screen;
  double linepattern_size;
  int16_t linetype;
  uint8_t adaptive_linetype;
  int16_t lineweight;  // 0: the entity's own; 1..27: position in the standard list counted from 1
  int16_t fill_style;
  int16_t end_style;
  int16_t join_style;
  DbHandle nameHandle;  // the drawing's plot-style name object; null until mapped
  PlotStyle* nextStyle;
};

struct PlotStyleTable {
  uint8_t aci_table_available;
  uint8_t apply_factor;
  char description[PLOT_TEXT_FIELD];
  double scale_factor;
  int16_t custom_lineweight_display_units;
  int16_t styleCount;
  PlotStyle* firstStyle;
  PlotStyle** aciStyles;                              // PLOT_ACI_COUNT entries (entry i: colour i + 1), or null
  double customLineweights[PLOT_CUSTOM_LINEWEIGHTS];  // millimetres
};

// The names of the ACI section, index 0..254; unset ones null.
struct PlotAciNames {
  char* names[PLOT_ACI_COUNT];
};

// A position in the inflated text: the start of the current line (LF-separated, CR kept), or
// the terminating NUL once the text has ended.
struct PlotTextCursor {
  const char* line;
};

int16_t plotReadStyleTable(const char* path, PlotStyleTable** out);
int16_t plotInflateFile(const char* path, char** text, uint32_t* length);
// The zlib step alone; *produced receives the number of bytes written to the target.
int16_t plotInflate(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                    uint32_t* produced);
int16_t plotReadAciTable(PlotTextCursor* cursor, PlotAciNames** out);
void plotFreeAciNames(PlotAciNames* names);
int16_t plotReadStyles(PlotTextCursor* cursor, PlotStyleTable* table);
int16_t plotReadCustomLineweights(PlotTextCursor* cursor, PlotStyleTable* table);
int16_t plotMapAciByName(const PlotAciNames* names, PlotStyleTable* table);
int16_t plotMapAciInOrder(PlotStyleTable* table);
int16_t plotFindStyleByName(const char* name, const PlotStyleTable* table, PlotStyle** out);
int16_t plotFindStyleByLocalizedName(const char* name, const PlotStyleTable* table, PlotStyle** out);
// The null handle gives 1 with *out left as it was (no style).
int16_t plotFindStyleByHandle(const DbHandle* handle, const PlotStyleTable* table, PlotStyle** out);
int16_t plotMapNamedStyles(DrawingDb* db, PlotStyleTable* table);
int16_t plotFreeStyleTable(PlotStyleTable* table);
int16_t regenReadLayoutPlotSettings(DrawingDb* db);
int16_t plotLoadStyleTable(DrawingDb* db);
