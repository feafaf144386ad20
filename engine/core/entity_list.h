// Operations that change entity lists. Each keeps the handle index, the block headers' insert
// lists and the drawing's paper-space viewport list consistent with the lists.
#pragma once
#include <cstdint>

#include "engine/core/entity.h"

struct DrawingDb;
struct DbList;
struct DbListLink;

// Releases the image data of an IMAGE entity; called with the data and the drawing's user value.
using EngImageFreeHook = void (*)(void* data, void* user);
// The engine state keeps only a 32-bit word for this hook, which cannot hold a function here.
void dbSetImageFreeHook(EngImageFreeHook hook);

int16_t dbAppendEntity(DrawingDb* db, DbList* list, const EntityHeader* header, const EntityRecord* record);
int16_t dbInsertEntity(DrawingDb* db, DbList* list, const EntityHeader* header, const EntityRecord* record,
                       const DbHandle* after);
// The new stored form is built first; on any failure the old entity stays as it was.
int16_t dbUpdateEntity(DrawingDb* db, DbList* list, const DbHandle* handle, const EntityHeader* header,
                       const EntityRecord* record);
int16_t dbDeleteEntity(DrawingDb* db, DbList* list, const DbHandle* handle, int16_t freeBlobs);
int16_t dbRemoveEntityNode(DrawingDb* db, DbList* list, DbListLink* node, EntityHeader* header, EntityRecord* record,
                           int16_t freeBlobs);
int16_t dbFreeEntityBlobs(DrawingDb* db, EntityHeader* header, EntityRecord* record);
// Also declared with the table frees: unpacks each entity, frees its blobs and node.
int16_t dbFreeEntityList(DrawingDb* db, DbList* list);
// As dbFreeEntityList, and removes each entity's handle from the index.
int16_t dbFreeEntityListUnregister(DrawingDb* db, DbList* list);
int16_t dbClassMarkUsed(DrawingDb* db, const EntityHeader* header);
int16_t dbAddViewportEntity(DrawingDb* db, const DbHandle* handle, const DbHandle* headerHandle, DbListLink* node,
                            int16_t id);
// Removes the first viewport-entity record of that VIEWPORT handle; 1 when one was removed.
int16_t dbRemoveViewportEntity(DrawingDb* db, const DbHandle* handle);
