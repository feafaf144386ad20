// Font records: one per font the engine draws text with (the two built-in shape fonts made at
// engine start, and the fonts a drawing's text styles name, kept in the drawing's font list).
// Fields follow the record's own order; the font loader adds the big-font header fields and
// the read position where the comments say.
#pragma once
#include <cstdint>

#include "engine/core/engine_state.h"

struct DrawingDb;
struct MemBlob;
struct BlobStream;

// Kind byte: one of the first six values, plus the two marks.
constexpr uint8_t FONT_KIND_SHAPE_127_248 = 1;
constexpr uint8_t FONT_KIND_SHAPE_10 = 2;
constexpr uint8_t FONT_KIND_SHAPE_11 = 4;
constexpr uint8_t FONT_KIND_BIG = 8;
constexpr uint8_t FONT_KIND_UNIFONT = 0x10;
constexpr uint8_t FONT_KIND_TRUETYPE = 0x20;
constexpr uint8_t FONT_KIND_GDT = 0x40;
constexpr uint8_t FONT_KIND_SIMPLEX6 = 0x80;

// Masks of wanted kinds.
constexpr int16_t FONT_WANT_SHAPE = 23;
constexpr int16_t FONT_WANT_MAIN = 55;

constexpr int FONT_PAGE_SIZE = 8192;
constexpr int FONT_NAME_SIZE = 80;

// What the engine asks the host about a TrueType face; the host writes the file into faceName.
struct TrueTypeFontRequest {
  char faceName[512];
  char altFaceName[512];
  int32_t styleKey;  // bold 0x2000000, italic 0x1000000, charset << 8, pitch and family; -1 shape fonts
  int32_t matchMode;
};

// Shape index entry: code and absolute offset of the shape in the font's data.
using FontShapeEntry = BuiltinShapeIndex;

// One page of a shape font's data.
struct FontPage {
  int32_t fileOffset;
  int32_t bytesRead;
  uint8_t* data;
};

struct FontRecord {
  FontRecord* next;
  char path[FONT_NAME_SIZE];
  char requestName[FONT_NAME_SIZE];
  TrueTypeFontRequest trueTypeRequest;
  uint8_t kind;
  uint16_t above;
  uint16_t below;
  uint16_t firstCode;
  uint16_t lastCode;
  uint16_t shapeCount;
  int16_t modes;
  // (big-font header fields and escape ranges go here)
  uint8_t* bigIndex;  // big fonts: 5-byte index entries
  FontShapeEntry* shapeIndex;
  uint16_t shapeIndexCount;
  // (read position goes here)
  int16_t pageCount;
  FontPage* pages;
  MemBlob* bigData;
  BlobStream* bigReader;
};

// Makes the two built-in records over the engine's shape tables: 1, or 0 with error 293.
int16_t fontCreateBuiltins();
// Frees the two built-in records; the shape tables stay with the initialisation data.
void fontFreeBuiltins();
// Frees every font record of the drawing and forgets its missing fonts.
void fontFreeAll(DrawingDb* db);
