// A loaded drawing as stable text, for developers and tests: the header variables that are set,
// the tables, the classes, the blocks with their entities, the objects and the viewport list.
// Handles print as hexadecimal without leading zeros, reals with %.6g.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct DrawingDb;

std::string dbDumpText(DrawingDb* db);
// Writes the dump to the stream; 1, or 0 for a null drawing or a failed write.
int16_t dbDumpToFile(DrawingDb* db, FILE* out);
// One entity line without the leading indent (used by the dump and by tests).
struct EntityHeader;
struct EntityRecord;
std::string dbDumpEntityLine(DrawingDb* db, const EntityHeader* header, const EntityRecord* record);
const char* dbEntityKindName(const DrawingDb* db, int16_t kind);
std::string dbHandleText(const uint8_t* handle8);
