// The groups of a class-based entity kept as they came, for the kinds the program draws from
// their own data when they carry no usable graphics (MULTILEADER, MPOLYGON). Each group is its
// code (int16), its kind (one byte) and its value: a text as an int32 length and the bytes, a
// real as a double, an integer as an int64, a handle as the engine's 8-byte handle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/handle.h"

struct MemBlob;

enum EntityTagKind : uint8_t { ENT_TAG_TEXT = 0, ENT_TAG_REAL = 1, ENT_TAG_INT = 2, ENT_TAG_HANDLE = 3 };

struct EntityTag {
  int16_t code = 0;
  uint8_t kind = ENT_TAG_TEXT;
  double real = 0;
  int64_t integer = 0;
  DbHandle handle{};
  std::string text;
};

// The kind of value a group code holds.
EntityTagKind entTagKindOfCode(int32_t code);
// The groups of a kept blob; false (with what was read before) when it is cut short.
bool entReadTags(MemBlob* blob, std::vector<EntityTag>* out);
