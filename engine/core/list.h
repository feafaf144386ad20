// Record lists: doubly linked lists of heap nodes under a small head. Every collection of a
// drawing (tables, blocks, objects, entities) and the chunks of memory blobs live in them.
// Heads, links and payloads are only ever reached through hostMemCopy.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DbList;
struct DrawingDb;

// The first part of every node; the payload follows it in the same allocation.
struct DbListLink {
  DbListLink* next;
  DbListLink* prev;
  DbList* owner;
};

struct DbList {
  int32_t count;
  DbListLink* first;
  DbListLink* cursor;  // the node the next read returns; null at the end
  DbListLink* last;
};

// Byte offset of a node's payload.
constexpr uint16_t DB_LIST_LINK_SIZE = sizeof(DbListLink);

// Modes of dbListAddCopy / dbListAddObject.
constexpr int16_t DB_LIST_ADD_FRONT = -1;
constexpr int16_t DB_LIST_ADD_END = -2;
constexpr int16_t DB_LIST_ADD_BEFORE = -3;

DbList* dbListCreate();
int32_t dbListCount(DbList* list);
DbListLink* dbListFirst(DbList* list);
DbListLink* dbListLast(DbList* list);
DbListLink* dbListCurrent(DbList* list);
int16_t dbListSetCursor(DbList* list, DbListLink* node);
int16_t dbListRewind(DbList* list);

int16_t dbListInsertChain(DbList* list, DbListLink* after, DbListLink* chain);
int16_t dbListInsertFront(DbList* list, DbListLink* chain);
int16_t dbListAppendChain(DbList* list, DbListLink* chain);
int16_t dbListInsertBefore(DbList* list, DbListLink* node, DbListLink* chain);
int16_t dbListInsertBeforeCursor(DbList* list, DbListLink* chain);
int16_t dbListAppend(DbList* list, DbListLink* node);

DbListLink* dbListUnlinkRange(DbList* list, DbListLink* p, DbListLink* q);
DbListLink* dbListUnlink(DbList* list, DbListLink* node);
// Every node of the list as one chain, first to last, leaving the list empty: what unlinking the
// range from the first node to the last gives, without walking it. Null for an empty list.
DbListLink* dbListTakeAll(DbList* list);
DbListLink* dbListPopLast(DbList* list);
int16_t dbListFreeNodes(DbList* list);
int16_t dbListDestroy(DbList* list);

DbListLink* dbListAppendData(const void* data, uint16_t length, DbList* list);
int16_t dbListReadNext(DbList* list, void* buffer, uint16_t length);
// image holds room for the link followed by the record; size counts both.
DbListLink* dbListAddCopy(const void* image, uint16_t size, DbList* list, int16_t mode, DbListLink* node);
// Links a node the caller made (its link is cleared first) by the modes of dbListAddCopy;
// <= 0 when it could not be linked.
int16_t dbListLinkByMode(DbList* list, DbListLink* node, int16_t mode, DbListLink* at);
DbListLink* dbListAddObject(const DbHandle* handle, DrawingDb* db, const void* image, uint16_t size, DbList* list,
                            int16_t mode, DbListLink* node);
