// Turns the proxy graphics of a class-based entity into ordinary entities after a load, so
// that regeneration meets only kinds it draws itself.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct DbList;
struct EntityHeader;
struct EntityRecord;
struct LayerRecord;
struct ObjectHeader;
struct ProxyCommand;
struct ProxyShell;

constexpr int16_t PROXY_EXPLODE_WRAPPER = 0x01;  // gather the pieces in a block of their own
constexpr int16_t PROXY_EXPLODE_LINES = 0x04;    // polylines as separate LINE entities

// Adds the entities that the entity's proxy graphics describe, after the entity (handle given)
// or at the end of list. 0 only when list is null; the caller then deletes the entity when 1.
int16_t proxyExplodeGraphics(DrawingDb* db, const EntityHeader* header, const EntityRecord* record, DbList* list,
                             int16_t flags, const DbHandle* handle);
// Says once per class, on the notes channel, that entities of that class-based kind carry
// nothing to draw and are not drawn.
void proxyNoteNotDrawn(DrawingDb* db, int16_t kind);
// Makes the block "PROXY_<hex handle>" with BLOCK and ENDBLK, and with insertFlag an INSERT of
// it in list (after *insertion when that is not null, which then becomes the INSERT's handle).
// blockEntity receives the BLOCK entity's handle. Returns the new block's entity list or null.
DbList* proxyCreateWrapperBlock(DrawingDb* db, DbList* list, DbHandle* insertion, DbHandle* blockEntity,
                                int16_t insertFlag, int16_t paper);
// The record at that 0-based position of the LAYER table; -1 when the index is outside it.
int16_t proxyLayerByIndex(DrawingDb* db, int32_t index, LayerRecord* layer);
void proxyTransformCommand(ProxyCommand* cmd, const double matrix[4][4]);
void proxyFindTextStyle(DrawingDb* db, const char* font, const char* bigFont, EntityRecord* text);
int16_t proxyShellFaceNormal(const ProxyShell* shell, int32_t first, int32_t last, double* normal);
int16_t proxyAppendHandle(ObjectHeader* object, const DbHandle* handle);
