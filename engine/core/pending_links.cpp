// Routines the core calls whose subsystems are not in the engine yet. Each definition here
// stands in until its subsystem lands and is then removed from this file. They are weak, so a
// subsystem's own definition takes their place at link time while both exist.
#include <cstdint>

#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "engine/core/record_sizes.h"
#include "engine/core/table_free.h"
#include "engine/regen/display_list.h"
#include "engine/regen/solid_bridge.h"
#include "engine/text/truetype.h"

#define RVX_PENDING __attribute__((weak))

// Record sizes: generous until the record types land and give their own sizes.
extern const size_t engEntityHeaderSize RVX_PENDING = 1024;
extern const size_t engEntityRecordSize RVX_PENDING = 8192;
extern const size_t engTableRecordSize RVX_PENDING = 8192;
extern const size_t engAuxRecordSize RVX_PENDING = 4096;
extern const size_t regenWorkAreaSize RVX_PENDING = 8192;
extern const size_t regenDashStateSize RVX_PENDING = 512;

// Display-list relays: do nothing until the display-list back-end lands.
RVX_PENDING void regenPolygonThunk(const DevIndexRange*, const DevPoint*, void*) {}
RVX_PENDING void regenPolyPolygonThunk(const DevPoint*, const uint16_t*, int32_t, void*) {}
// Cell-pair table: left as allocated (zero) until the display-list back-end lands.
RVX_PENDING void regenBuildCellPairTable(uint8_t*) {}

// Solid renderer: draws nothing until the solid-modeller bridge lands.
RVX_PENDING int regenDrawSatSolid(SolidRequest*, int32_t*) { return 0; }

// TrueType glyphs: draw nothing until the text code lands.
RVX_PENDING void textDrawTrueTypeGlyph() {}

// Drawing-file reader: no file is being read until the reader lands.
RVX_PENDING int16_t fileReadBytes(void*, int32_t) { return 0; }

// Table and entity frees: until the record code lands, the records own nothing beyond their
// nodes, so releasing a table is releasing its list.
namespace {
int16_t destroyList(DbList*& list) {
  if (list) dbListDestroy(list);
  list = nullptr;
  return 1;
}
}  // namespace

RVX_PENDING int16_t tblFreeBlocks(DrawingDb* db) { return destroyList(db->blockHeaders); }
RVX_PENDING int16_t tblFreeVpEntHeaders(DrawingDb* db) { return destroyList(db->vpEntHeaders); }
RVX_PENDING int16_t tblFreeDimStyles(DrawingDb* db) { return destroyList(db->dimStyles); }
RVX_PENDING int16_t tblFreeStyles(DrawingDb* db) { return destroyList(db->styles); }
RVX_PENDING int16_t tblFreeViews(DrawingDb* db) { return destroyList(db->views); }
RVX_PENDING int16_t tblFreeAppIds(DrawingDb* db) { return destroyList(db->appIds); }
RVX_PENDING int16_t tblFreeUcs(DrawingDb* db) { return destroyList(db->ucs); }
RVX_PENDING int16_t tblFreeVports(DrawingDb* db) { return destroyList(db->vports); }
RVX_PENDING int16_t tblFreeClasses(DrawingDb* db) {
  hostFree(db->classData);
  db->classData = nullptr;
  db->classDataLength = 0;
  return destroyList(db->classes);
}
RVX_PENDING int16_t tblFreeLayers(DrawingDb* db) { return destroyList(db->layers); }
RVX_PENDING int16_t tblFreeLinetypes(DrawingDb* db) { return destroyList(db->linetypes); }
RVX_PENDING int16_t dbFreeObjects(DrawingDb* db) { return destroyList(db->objects); }
RVX_PENDING int16_t dbFreeEntityList(DrawingDb*, DbList* list) { return dbListFreeNodes(list); }
// Block-header records have no entity list until the record code lands.
RVX_PENDING DbList* dbBlockEntityList(DbListLink*) { return nullptr; }
