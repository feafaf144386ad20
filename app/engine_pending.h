// Engine and reader routines the application calls whose own definitions have not landed
// yet. engine_pending.cpp gives weak stand-ins that do nothing or fail; the real definitions
// take their place at link time, and each stand-in goes once its routine exists.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct DbList;
struct EntityHeader;
struct EntityRecord;

// Bits of the stand-ins that have been called (tests skip what they cannot check yet).
enum { PENDING_PROXY = 8 };
extern int g_engineStandIns;

// Adds the entities that the entity's proxy graphics describe after it (handle given); 1 when
// the caller is to delete the entity.
int16_t proxyExplodeGraphics(DrawingDb* db, const EntityHeader* header, const EntityRecord* record, DbList* list,
                             int16_t flags, const DbHandle* handle);
