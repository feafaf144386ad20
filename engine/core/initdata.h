// The initialisation data file: signature, the offsets of the code-page tables, the shape
// tables of the two built-in fonts, then the code-page tables themselves (read on first use).
#pragma once
#include <cstdint>

#include "engine/core/host.h"

// Bytes of a code-page table before its double-byte part: 128 Unicode values and the count.
constexpr int32_t INIT_TABLE_HEAD = 128 * 2 + 2;

// Reads the data file into the started engine's record: 1, or 0 with errorCode 182 (cannot
// open, no memory) or 183 (bad signature, or a file that is truncated or points outside itself).
int16_t initReadDataFile(const char* path);
// One little-endian value; 0 when it could not be read.
int32_t initReadInt(HostFile file);
uint16_t initReadShort(HostFile file);
// The two shape indexes and data blocks into the engine's buffers: 1, or 0 when the file ends
// early or an index entry points outside its data block.
int16_t initReadBuiltinFonts(HostFile file);
// Frees the built-in shape tables and every loaded code-page table.
void initReleaseTables();
