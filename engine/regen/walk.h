// The working record of one call of the entity walk, shared by the walk, its kind routines, the
// block rules and the polyline feed.
#pragma once
#include <cstdint>

#include "engine/core/tables.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct DbList;
struct DbListLink;
struct MemBlob;
struct PlotStyle;
struct DrawOrderTable;
struct EntityHeader;
struct EntityRecord;

struct RegenWalk {
  DrawingDb* db;
  DbList* list;
  DbListLink* node;  // where the current entity was read from
  Mat4 block;        // block to world; the BLOCK entity moves it by minus its base point
  int16_t byBlockColour;
  uint32_t byBlockTrueColour;  // the true colour beside byBlockColour, 0 for none
  const LinetypeRecord* byBlockLinetype;
  const PlotStyle* byBlockStyle;
  int16_t byBlockLineweight;
  int16_t depth;
  int16_t refNumber;
  uint8_t mask[8];
  MemBlob* chain;
  int16_t nested;
  int nviewports;
  Mat4* viewports;  // block transform x viewport matrix, per viewport entry
  // The current entity, resolved.
  EntityHeader* header;
  EntityRecord* record;
  LayerRecord layer;
  LinetypeRecord* linetype;  // work record
  DrawingDb* linetypeDb;
  // What the work record holds when it was copied from a table: the record of `heldLinetype` in
  // `heldLinetypeDb`, copied when the table change count was `heldLinetypeChanges`. Entities of
  // the same linetype then need no lookup and no copy.
  bool linetypeHeld;
  DbHandle heldLinetype;
  DrawingDb* heldLinetypeDb;
  uint64_t heldLinetypeChanges;
  const PlotStyle* style;
  int16_t colour;
  uint32_t trueColour;  // REGEN_TRUE_COLOUR_SET | 0xRRGGBB when the colour resolved to one, else 0
  int16_t lineweight;
  // Attributes of the last INSERT: its colour and viewport mask while they are read.
  int16_t insertColour;
  uint32_t insertTrueColour;
  uint8_t attribsPending;
  uint8_t insertMask[8];
};

// Sends the entity's resolved colour number (when not negative) and its true colour (when set).
void regenSendWalkColour(RegenWalk* w);
// Recomputes every per-viewport matrix from the walk's block transform.
void regenWalkMatrices(RegenWalk* w);
// Draws the current entity by its kind; 0 only when working storage ran out.
int16_t regenDrawKind(RegenWalk* w);
// Block rules: INSERT/DIMENSION, BLOCK, ATTDEF, ATTRIB and VIEWPORT.
int16_t regenDrawInsert(RegenWalk* w);
void regenDrawBlockEntity(RegenWalk* w);
void regenDrawAttdef(RegenWalk* w);
void regenDrawAttrib(RegenWalk* w);
void regenViewportExtents(RegenWalk* w);
void regenDrawViewportRule(RegenWalk* w);
// POLYLINE (with its vertices) and LWPOLYLINE; 0 only when working storage ran out.
int16_t regenDrawPolylineEntity(RegenWalk* w);
// TEXT, MTEXT and SHAPE through the text code.
void regenDrawTextEntity(RegenWalk* w);
void regenDrawMtextEntity(RegenWalk* w);
void regenDrawShapeEntity(RegenWalk* w);
// True when drawing a text of the style would seek no font the drawing has not met already, so
// that leaving the text out changes no note about fonts. A style with a big font never is: its
// glyphs may still rename the face that stands in for it.
bool regenTextStyleSettled(DrawingDb* db, DbHandle style);
