// Class-based entities drawn from their own data where their graphics are missing or draw
// nothing: a MULTILEADER becomes its leader lines, arrowheads, landings and its MTEXT or block
// content; an MPOLYGON its boundary loops and a HATCH of its fill. The data is the groups the
// reader kept (entity_tags.h).
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct DbList;
struct EntityHeader;
struct EntityRecord;

// The kinds with a drawer of their own.
enum ProxyOwnKind { PROXY_OWN_NONE, PROXY_OWN_MULTILEADER, PROXY_OWN_MPOLYGON };
ProxyOwnKind proxyOwnKind(DrawingDb* db, int16_t kind);

// Adds the entity's pieces to list, after *after when it is not null (else at the end). The
// pieces carry the entity's layer, linetype and the like; its parts' own colours where it gives
// them, BYBLOCK parts taking the entity's colour. False when the entity has no kept data or it
// gives nothing to draw (nothing is added then).
bool proxyExplodeOwnData(DrawingDb* db, const EntityHeader* header, const EntityRecord* record, DbList* list,
                         const DbHandle* after);
