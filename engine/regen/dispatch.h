// The entity walk: fetches each entity of a block in draw order, resolves its layer, linetype,
// colour, lineweight and plot style, tells the device and hands it to its kind's routine.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct DbList;
struct DbListLink;
struct MemBlob;
struct LinetypeRecord;
struct PlotStyle;
struct DrawOrderTable;

// The BLOCK that opens a block's list and the ENDBLK that ends it hold their places whatever
// sort handles the table gives the entities: the walk stops at ENDBLK, so an ENDBLK sorted
// before entities whose sort handles are larger than its own handle would hide them.
enum DrawOrderPlace : uint8_t { DRAW_ORDER_OPENING = 0, DRAW_ORDER_ENTITY = 1, DRAW_ORDER_CLOSING = 2 };

struct DrawOrderItem {
  DbListLink* node;
  DbHandle key;
  uint8_t place;  // DrawOrderPlace
};

// 1 when the list was walked (also with entities skipped), 0 when working storage ran out.
// byBlockTrueColour: the true colour that goes with byBlockColour (REGEN_TRUE_COLOUR_SET |
// 0xRRGGBB), 0 when the block's colour is a number alone.
int16_t regenDrawEntities(DrawingDb* db, DbList* list, const Mat4 block, int16_t byBlockColour,
                          const LinetypeRecord* byBlockLinetype, const PlotStyle* byBlockStyle,
                          int16_t byBlockLineweight, int16_t depth, int16_t refNumber, const uint8_t* viewportMask,
                          MemBlob* nameChain, const DrawOrderTable* drawOrder, int16_t nested,
                          uint32_t byBlockTrueColour = 0);
int regenCompareDrawOrderNodes(const void* a, const void* b);
int regenCompareDrawOrderKeys(const void* a, const void* b);
