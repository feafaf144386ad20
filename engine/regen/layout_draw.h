// The entry into regeneration: draws the current layout (its paper-space block and the model
// space, in the order its plot settings ask) through the device.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct DbList;
struct MemBlob;

struct DrawOrderEntry {
  DbHandle entity;
  DbHandle sort;
};

struct DrawOrderTable {
  DrawOrderEntry* entries;  // sorted by entity handle; null without a draw order
  int32_t count;
  int32_t capacity;
};

void drawOrderTableInit(DrawOrderTable* t);
void drawOrderTableFree(DrawOrderTable* t);

// Layout flag of the plot settings: model space is drawn before the sheet's own entities.
constexpr int16_t PLOT_VIEWPORTS_FIRST = 0x200;

int16_t regenDrawLayout(DrawingDb* db);
// Draws the current layout with nothing sent to the device, only to measure what it draws: on
// return the state holds the measured device box (extentsKnown, extents) and the view it was
// measured in. 0 when nothing is drawn at all.
struct DevRect;
int16_t regenMeasureLayout(DrawingDb* db, const DevRect* rect);
int16_t regenDrawBlockTree(DrawingDb* db, DbList* blockList, const DrawOrderTable* drawOrder);
int16_t regenDrawBlock(DrawingDb* db, const DbHandle* blockHandle);
int16_t regenLoadDrawOrder(DrawingDb* db, DbList* blockList, const DbHandle* blockHandle, DrawOrderTable* out);
int regenCompareHandles(const void* a, const void* b);
// Mean scale of a transform: the root mean square of the column sums of its first three rows.
double matAverageScale(const Mat4 m);

// Chain of the upper-cased, resolved file names of the drawings being drawn.
void regenChainAppend(MemBlob* chain, const char* name);
int16_t regenChainContains(MemBlob* chain, const char* name);
void regenChainCopy(MemBlob* dst, MemBlob* src);
