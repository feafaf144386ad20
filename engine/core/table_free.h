// Releasing the record lists of a drawing with what their records own.
#pragma once
#include <cstdint>

struct DrawingDb;
struct DbList;
struct DbListLink;

int16_t tblFreeBlocks(DrawingDb* db);
int16_t tblFreeVpEntHeaders(DrawingDb* db);
int16_t tblFreeDimStyles(DrawingDb* db);
int16_t tblFreeStyles(DrawingDb* db);
int16_t tblFreeViews(DrawingDb* db);
int16_t tblFreeAppIds(DrawingDb* db);
int16_t tblFreeUcs(DrawingDb* db);
int16_t tblFreeVports(DrawingDb* db);
int16_t tblFreeClasses(DrawingDb* db);
int16_t tblFreeLayers(DrawingDb* db);
int16_t tblFreeLinetypes(DrawingDb* db);
int16_t dbFreeObjects(DrawingDb* db);
// Frees every entity of the list with its blobs; the head stays, empty.
int16_t dbFreeEntityList(DrawingDb* db, DbList* list);
// The entity list of the block header held by a node of the block-header list.
DbList* dbBlockEntityList(DbListLink* blockNode);
