// New handles from the drawing's seed, and every record in its default state: what a record
// holds when the file does not say otherwise.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct EntityHeader;
struct EntityRecord;
struct TextPlacement;
struct EntViewport;
struct LayerRecord;
struct LinetypeRecord;
struct StyleRecord;
struct ViewTableRecord;
struct VportRecord;
struct UcsRecord;
struct AppIdRecord;
struct DimStyleRecord;
struct BlockHeader;
struct ObjectHeader;
union ObjectRecord;

// The reader's current elevation (reset with every entity default).
extern double gReaderElevation;

// Copies the seed into handle, then advances it: 1, or 0 once the seed has run out (it then
// stays at FF..FF and every further call answers 0 with the null handle).
int16_t dbNextHandle(DrawingDb* db, DbHandle* handle);
void dbSetHandleSeed(DrawingDb* db, const DbHandle* handle);

void dbInitEntityRecord(DrawingDb* db, EntityHeader* header, EntityRecord* record);
// As dbInitEntityRecord, except that for a kind of fixed layout (lines, points, circles, arcs,
// ellipses, solids, traces, faces, inserts, polylines and their vertices, light polylines,
// hatches) only the bytes of that layout are set, and of a TEXT or MTEXT its fields and the
// first character of its text (the rest of the text area is left as it was): for a record that
// is filled and then stored, where a text counts up to its terminator.
void dbInitEntityFields(DrawingDb* db, EntityHeader* header, EntityRecord* record);
void dbInitTextFields(DrawingDb* db, TextPlacement* fields);
void dbInitViewportRecord(EntViewport* record);

void tblInitLayer(DrawingDb* db, LayerRecord* r);
void tblInitLinetype(LinetypeRecord* r);
void tblInitStyle(StyleRecord* r);
void tblInitView(ViewTableRecord* r);
void tblInitVport(VportRecord* r);
void tblInitUcs(UcsRecord* r);
void tblInitAppId(AppIdRecord* r);
void tblInitDimStyle(DrawingDb* db, DimStyleRecord* r);
void tblInitBlock(BlockHeader* r);
int16_t tblDimStyleFromHeader(DrawingDb* db, DimStyleRecord* r);
int16_t dbInitObjectRecord(DrawingDb* db, ObjectHeader* header, ObjectRecord* record);
