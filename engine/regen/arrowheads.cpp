/*
 * Builds the standard dimension arrowheads as ordinary blocks and finishes the dimension style
 * work that waits until a drawing is loaded. arrowCreateAllBlocks reads the pending list, has
 * arrowCreateBlock turn a name into a block, and stores the new handle in the dimension style the
 * record names. arrowCreateBlock finds the shape, adds a block header, then appends a BLOCK
 * entity, the geometry and an ENDBLK through helpers that share one entity header and record as
 * scratch space. Each entity helper ends in append, which gives out the handle. For old drawings
 * the combined fit value is then split in two.
 */
#include "engine/regen/arrowheads.h"

#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"

namespace {

// The handle is taken before the entity is appended because the stored entity must carry it; when
// no handle can be had, nothing is appended.
int16_t append(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r) {
  if (!dbNextHandle(db, &h->handle)) return 0;
  return dbAppendEntity(db, list, h, r) ? 1 : 0;
}

void set(double* p, double x, double y) {
  p[0] = x;
  p[1] = y;
  p[2] = 0;
}

// The values index kNames, so a new shape goes at the same place in both, ahead of A_COUNT.
enum Shape {
  A_NONE,
  A_CLOSED,
  A_DOT,
  A_CLOSEDBLANK,
  A_OBLIQUE,
  A_ARCHTICK,
  A_OPEN,
  A_ORIGIN,
  A_OPEN90,
  A_OPEN30,
  A_DOTBLANK,
  A_DOTSMALL,
  A_BOXFILLED,
  A_BOXBLANK,
  A_DATUMFILLED,
  A_DATUMBLANK,
  A_INTEGRAL,
  A_COUNT
};
const char* const kNames[A_COUNT] = {"_NONE",       "_CLOSED",   "_DOT",       "_CLOSEDBLANK", "_OBLIQUE",
                                     "_ARCHTICK",   "_OPEN",     "_ORIGIN",    "_OPEN90",      "_OPEN30",
                                     "_DOTBLANK",   "_DOTSMALL", "_BOXFILLED", "_BOXBLANK",    "_DATUMFILLED",
                                     "_DATUMBLANK", "_INTEGRAL"};

// Gives the index in kNames, or -1 for a null, empty or unknown name. Case is ignored and the
// leading underscore is optional, since kNames[i] + 1 skips it: "_DOT" and "dot" both give 2.
int shapeOf(const char* name) {
  if (!name || !name[0]) return -1;
  for (int i = 0; i < A_COUNT; ++i)
    if (engCompareNoCase(name, kNames[i]) == 0 || engCompareNoCase(name, kNames[i] + 1) == 0) return i;
  return -1;
}

}  // namespace

// Values up to 3 are a plain fit and clear the text move. Higher ones become fit 3 with the excess
// as text move, so 4 gives 3 and 1, and 5 gives 3 and 2.
void dimSplitFit(int8_t value, uint8_t* fit, int16_t* textMove) {
  if (value > 3) {
    *fit = 3;
    *textMove = int16_t(value - 3);
  } else {
    *fit = uint8_t(value);
    *textMove = 0;
  }
}

// Colour 0, the ByBlock linetype and lineweight -2 let the geometry take its look from whatever
// inserts the block. The kind is set first because dbInitEntityRecord has only the header to learn
// it from, and the overrides come after that call so that it cannot undo them.
int16_t arrowInitEntity(DrawingDb* db, EntityHeader* header, EntityRecord* record, int16_t kind) {
  if (!header) return 0;
  header->kind = kind;
  dbInitEntityRecord(db, header, record);
  header->colour = 0;
  header->linetype = db->byBlockLinetype;
  header->lineweight = -2;
  header->flags &= uint8_t(~ENT_FLAG_PAPER);
  return 1;
}

// A name too long for the field is cut to leave room for the terminator. *out is written only once
// the block has been added.
int16_t arrowAddBlockHeader(DrawingDb* db, BlockHeader* record, const char* name, DbHandle* out) {
  tblInitBlock(record);
  size_t n = std::strlen(name);
  if (n > sizeof record->name - 1) n = sizeof record->name - 1;
  std::memcpy(record->name, name, n);
  record->name[n] = 0;
  if (!dbNextHandle(db, &record->handle)) return 0;
  if (!dbAddBlock(db, record)) return 0;
  *out = record->handle;
  return 1;
}

// BLOCK, like SEQEND and ENDBLK, bypasses arrowInitEntity and keeps the defaults of
// dbInitEntityRecord. A null base or xrefPath leaves its field as initialised, and the copies
// write no terminator, so the strings count on the initialised record for it.
int16_t arrowAddBlockEntity(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const char* name,
                            const double* base, const char* xrefPath) {
  h->kind = ENT_BLOCK;
  dbInitEntityRecord(db, h, r);
  size_t n = std::strlen(name);
  if (n > 511) n = 511;
  std::memcpy(r->block.name, name, n);
  if (base) std::memcpy(r->block.base, base, sizeof r->block.base);
  if (xrefPath) {
    size_t m = std::strlen(xrefPath);
    if (m > 511) m = 511;
    std::memcpy(r->block.xrefPath, xrefPath, m);
  }
  return append(db, list, h, r);
}

int16_t arrowAddLine(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const double* a, const double* b) {
  arrowInitEntity(db, h, r, ENT_LINE);
  std::memcpy(r->line.p10, a, 24);
  std::memcpy(r->line.p11, b, 24);
  return append(db, list, h, r);
}

int16_t arrowAddCircle(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const double* c, double radius) {
  arrowInitEntity(db, h, r, ENT_CIRCLE);
  std::memcpy(r->circle.center, c, 24);
  r->circle.radius = radius;
  return append(db, list, h, r);
}

int16_t arrowAddArc(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const double* c, double radius,
                    double start, double end) {
  arrowInitEntity(db, h, r, ENT_ARC);
  std::memcpy(r->arc.center, c, 24);
  r->arc.radius = radius;
  r->arc.startAngle = start;
  r->arc.endAngle = end;
  return append(db, list, h, r);
}

int16_t arrowAddSolid(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const double* p1, const double* p2,
                      const double* p3, const double* p4) {
  arrowInitEntity(db, h, r, ENT_SOLID);
  std::memcpy(r->quad.corner[0], p1, 24);
  std::memcpy(r->quad.corner[1], p2, 24);
  std::memcpy(r->quad.corner[2], p3, 24);
  std::memcpy(r->quad.corner[3], p4, 24);
  return append(db, list, h, r);
}

int16_t arrowAddPolyline(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, int16_t closed,
                         int16_t curveFit, int16_t splineFit, int16_t bezier, int16_t spline, int16_t splineOrder,
                         int16_t linetypeGen, double elevation, double startWidth, double endWidth) {
  // Spline orders above 3 are refused before the header or record is touched. Further down, bezier
  // wins over spline, and with neither set the curve type stays as initialised.
  if (spline && splineOrder > 3) return 0;
  arrowInitEntity(db, h, r, ENT_POLYLINE);
  int16_t flags = 0;
  if (closed) flags |= 1;
  if (curveFit) flags |= 2;
  if (splineFit) flags |= 4;
  if (linetypeGen) flags |= 0x80;
  r->polyline.flags = flags;
  if (bezier)
    r->polyline.curveType = 8;
  else if (spline)
    r->polyline.curveType = splineOrder == 2 ? 5 : 6;
  r->polyline.elevation = elevation;
  r->polyline.startWidth = startWidth;
  r->polyline.endWidth = endWidth;
  return append(db, list, h, r);
}

int16_t arrowAddVertex(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, const double* at, double bulge) {
  arrowInitEntity(db, h, r, ENT_VERTEX);
  std::memcpy(r->vertex.p10, at, 24);
  r->vertex.bulge = bulge;
  return append(db, list, h, r);
}

int16_t arrowAddSeqEnd(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r) {
  h->kind = ENT_SEQEND;
  dbInitEntityRecord(db, h, r);
  return append(db, list, h, r);
}

int16_t arrowAddEndBlk(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r) {
  h->kind = ENT_ENDBLK;
  dbInitEntityRecord(db, h, r);
  return append(db, list, h, r);
}

// *out is zeroed first and filled only at the end, so a zero handle tells the caller that no block
// was finished. The contents of work are overwritten.
int16_t arrowCreateBlock(DrawingDb* db, BlockHeader* work, const char* name, DbHandle* out) {
  std::memset(out, 0, sizeof *out);
  int shape = shapeOf(name);
  if (shape < 0) return 0;
  DbHandle bh{};
  if (!arrowAddBlockHeader(db, work, name, &bh)) return 0;
  // The record is read back by its handle because the entity list to fill is the one belonging to
  // the stored block.
  if (!dbSeekBlock(db, &bh, work)) return 0;
  DbList* list = work->entities;
  EntityHeader h;
  EntityRecord r;
  if (!arrowAddBlockEntity(db, list, &h, &r, name, nullptr, nullptr)) return 0;
  double a[3], b[3], c[3], d[3];
  auto line = [&](double x1, double y1, double x2, double y2) {
    set(a, x1, y1);
    set(b, x2, y2);
    return arrowAddLine(db, list, &h, &r, a, b);
  };
  // Two vertices with bulge 1 in a closed polyline make two half circles, a full circle of radius
  // x. With radius 0.25 and width 0.5 the stroke reaches from the centre out to 0.5, which fills
  // the disc.
  auto dot = [&](double x, double w) {
    set(a, -x, 0);
    set(b, x, 0);
    return arrowAddPolyline(db, list, &h, &r, 1, 0, 0, 0, 0, 0, 0, 0.0, w, w) &&
           arrowAddVertex(db, list, &h, &r, a, 1.0) && arrowAddVertex(db, list, &h, &r, b, 1.0) &&
           arrowAddSeqEnd(db, list, &h, &r);
  };
  bool ok = true;
  // Tail lines, where a shape has one, run along the X axis to (-1, 0). The && chains stop at the
  // first entity that cannot be added.
  switch (shape) {
    case A_NONE:
      break;
    case A_CLOSED:
      ok = line(-1, 0.166667, 0, 0) && line(0, 0, -1, -0.166667) && line(-1, 0.166667, -1, -0.166667) &&
           line(0, 0, -1, 0);
      break;
    case A_CLOSEDBLANK:
      ok = line(-1, 0.166667, 0, 0) && line(0, 0, -1, -0.166667) && line(-1, 0.166667, -1, -0.166667);
      break;
    case A_DOT:
      ok = dot(0.25, 0.5) && line(-0.5, 0, -1, 0);
      break;
    case A_OBLIQUE:
      ok = line(-0.5, -0.5, 0.5, 0.5);
      break;
    case A_ARCHTICK:
      set(a, -0.5, -0.5);
      set(b, 0.5, 0.5);
      ok = arrowAddPolyline(db, list, &h, &r, 1, 0, 0, 0, 0, 0, 0, 0.0, 0.15, 0.15) &&
           arrowAddVertex(db, list, &h, &r, a, 0.0) && arrowAddVertex(db, list, &h, &r, b, 0.0) &&
           arrowAddSeqEnd(db, list, &h, &r);
      break;
    case A_OPEN:
      ok = line(-1, 0.166667, 0, 0) && line(0, 0, -1, -0.166667) && line(0, 0, -1, 0);
      break;
    case A_ORIGIN:
      set(c, 0, 0);
      ok = arrowAddCircle(db, list, &h, &r, c, 0.5) && line(0, 0, -1, 0);
      break;
    // The barbs rise 0.5 over a run of 0.5, 45 degrees on each side, so they open to 90 degrees.
    case A_OPEN90:
      ok = line(-0.5, 0.5, 0, 0) && line(0, 0, -0.5, -0.5) && line(0, 0, -1, 0);
      break;
    // 0.267949 is the tangent of 15 degrees, so the two barbs open to 30 degrees.
    case A_OPEN30:
      ok = line(-1, 0.267949, 0, 0) && line(0, 0, -1, -0.267949) && line(0, 0, -1, 0);
      break;
    case A_DOTBLANK:
      set(c, 0, 0);
      ok = arrowAddCircle(db, list, &h, &r, c, 0.5) && line(-0.5, 0, -1, 0);
      break;
    case A_DOTSMALL:
      ok = dot(0.0625, 0.5);
      break;
    case A_BOXFILLED:
      set(a, -0.5, 0.5);
      set(b, 0.5, 0.5);
      set(c, -0.5, -0.5);
      set(d, 0.5, -0.5);
      // SOLID takes its corners in zigzag order, the third under the first; in ring order the
      // square would come out as a bow tie.
      ok = arrowAddSolid(db, list, &h, &r, a, b, c, d) && line(-0.5, 0, -1, 0);
      break;
    case A_BOXBLANK:
      ok = line(-0.5, -0.5, 0.5, -0.5) && line(0.5, -0.5, 0.5, 0.5) && line(0.5, 0.5, -0.5, 0.5) &&
           line(-0.5, 0.5, -0.5, -0.5) && line(-0.5, 0, -1, 0);
      break;
    // 0.57735 is the tangent of 30 degrees, which makes the triangle equilateral with its apex at
    // (-1, 0). The third corner is repeated because SOLID stores four.
    case A_DATUMFILLED:
      set(a, 0, 0.57735);
      set(b, -1, 0);
      set(c, 0, -0.57735);
      set(d, 0, -0.57735);
      ok = arrowAddSolid(db, list, &h, &r, a, b, c, d);
      break;
    case A_DATUMBLANK:
      ok = line(0, 0.57735, -1, 0) && line(-1, 0, 0, -0.57735) && line(0, -0.57735, 0, 0.57735);
      break;
    case A_INTEGRAL:
      set(a, 0.444888, -0.091335);
      set(b, -0.444888, 0.091335);
      // The second arc is the first turned half a circle about the origin: its centre is negated
      // and both angles are larger by pi.
      ok = arrowAddArc(db, list, &h, &r, a, 0.454167, 1.780235837034216, 2.9321531433504737) &&
           arrowAddArc(db, list, &h, &r, b, 0.454167, 4.921828490624009, 6.073745796940266);
      break;
  }
  if (!ok) return 0;
  arrowAddEndBlk(db, list, &h, &r);
  *out = bh;
  return 1;
}

void arrowCreateAllBlocks(DrawingDb* db) {
  if (!db) return;
  if (db->pendingArrowheads) {
    BlobStream* s = blobOpenRead(db->pendingArrowheads);
    DimStyleRecord ds;
    BlockHeader work;
    for (int32_t i = 0; s && i < db->pendingArrowheadCount; ++i) {
      DbHandle style;
      int32_t which = 0;
      char name[512];
      // A short read ends the loop, while the skips below move on to the next record, which stays
      // in step because the whole record has been consumed.
      if (!blobReadHandle(s, &style) || !blobReadInt(s, &which) || !blobRead(s, name, sizeof name)) break;
      name[sizeof name - 1] = 0;
      if (!tblFindDimStyle(db, &style, &ds)) continue;
      DbHandle made{};
      if (!arrowCreateBlock(db, &work, name, &made)) continue;
      // The number picks the style field that receives the block; with any other number the style
      // is written back unchanged.
      if (which == 5)
        ds.DIMBLK.handle = made;
      else if (which == 6)
        ds.DIMBLK1.handle = made;
      else if (which == 7)
        ds.DIMBLK2.handle = made;
      tblReplaceDimStyle(db, &ds);
    }
    if (s) blobClose(s);
    // The list goes even when it could not be opened or was cut short, and the cleared pointer
    // keeps a second call from building the blocks again.
    blobDestroy(db->pendingArrowheads);
    db->pendingArrowheads = nullptr;
    db->pendingArrowheadCount = 0;
  }
  // The header split belongs to a single run per load: a second one would find fit 3 and clear the
  // text move that the first had set.
  if (db->versionCode < 7) {
    if (db->headerVars)
      dimSplitFit(int8_t(db->headerVars->DIMATFIT), &db->headerVars->DIMATFIT, &db->headerVars->DIMTMOVE);
    DimStyleRecord ds;
    tblRewindDimStyles(db);
    // Collect the records to change first: writing back moves the cursor.
    std::vector<DbHandle> change;
    while (tblNextDimStyle(db, &ds))
      if (int8_t(ds.DIMFIT) > 3) change.push_back(ds.handle);
    for (const DbHandle& h : change) {
      if (!tblFindDimStyle(db, &h, &ds)) continue;
      dimSplitFit(int8_t(ds.DIMFIT), &ds.DIMFIT, &ds.DIMTMOVE);
      tblReplaceDimStyle(db, &ds);
    }
  }
}
