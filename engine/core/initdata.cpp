// Reader of the initialisation data file. The file is ours, but it sits on disk beside the
// program, so every read is checked and every offset it holds is checked against its length.
#include "engine/core/initdata.h"

#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "engine/core/error_codes.h"

namespace {

// Builds the value from single bytes, so the result does not depend on the machine's byte order:
// 2C 01 00 00 gives 300. On a short read value is left untouched, so callers must test the result
// first.
bool readInt(HostFile file, int32_t* value) {
  uint8_t b[4];
  if (initFileOps.read(b, 1, 4, file) != 4) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool readShort(HostFile file, uint16_t* value) {
  uint8_t b[2];
  if (initFileOps.read(b, 1, 2, file) != 2) return false;
  *value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

// Reads count entries of 6 bytes (16-bit number, 32-bit offset), then the data block they point
// into. Offsets count from the start of data. A failure leaves index partly filled, so the caller
// must discard it.
bool readShapeTable(HostFile file, BuiltinShapeIndex* index, int count, uint8_t* data, int32_t dataSize) {
  for (int i = 0; i < count; ++i) {
    uint16_t number;
    int32_t offset;
    if (!readShort(file, &number) || !readInt(file, &offset)) return false;
    // The glyph reader trusts these offsets; one outside the block would read past it.
    if (offset < 0 || offset >= dataSize) return false;
    index[i].number = number;
    index[i].offset = offset;
  }
  return initFileOps.read(data, 1, static_cast<size_t>(dataSize), file) == static_cast<size_t>(dataSize);
}

// The pointers are cleared after freeing, so a second call is harmless and initReadBuiltinFonts
// refuses to run without buffers.
void freeShapeBuffers(EngineState* e) {
  hostFree(e->simplexIndex);
  hostFree(e->gdtIndex);
  hostFree(e->simplexData);
  hostFree(e->gdtData);
  e->simplexIndex = nullptr;
  e->gdtIndex = nullptr;
  e->simplexData = nullptr;
  e->gdtData = nullptr;
}

// Slots 0 and 1 need no file: 0 maps every byte to itself, 1 is 7-bit ASCII.
void buildMemoryTables(EngineState* e) {
  for (int slot = 0; slot < 2; ++slot) {
    CodePageTable& t = e->codePages[slot];
    std::memset(&t, 0, sizeof t);
    // Slot 1 maps bytes 128 to 255 to 0, so 65 gives 65 in both slots, but 200 gives 200 in slot 0
    // and 0 in slot 1.
    for (int i = 0; i < 256; ++i) t.single[i] = (slot == 0 || i < 128) ? static_cast<uint16_t>(i) : 0;
    e->codePageState[slot] = CP_SLOT_LOADED;
  }
}

}  // namespace

// A stored 0 and a failed read look the same here; use readInt where the difference matters.
int32_t initReadInt(HostFile file) {
  int32_t value;
  return readInt(file, &value) ? value : 0;
}

uint16_t initReadShort(HostFile file) {
  uint16_t value;
  return readShort(file, &value) ? value : 0;
}

// Needs the four buffers allocated and the stream just behind the code-page offsets. The simplex
// table comes first in the file, so the order of the two reads is fixed.
int16_t initReadBuiltinFonts(HostFile file) {
  EngineState* e = gEngine;
  if (!e || !e->simplexIndex || !e->gdtIndex || !e->simplexData || !e->gdtData) return 0;
  if (!readShapeTable(file, e->simplexIndex, ENG_SIMPLEX_SHAPES, e->simplexData, ENG_SIMPLEX_DATA)) return 0;
  return readShapeTable(file, e->gdtIndex, ENG_GDT_SHAPES, e->gdtData, ENG_GDT_DATA) ? 1 : 0;
}

int16_t initReadDataFile(const char* path) {
  EngineState* e = gEngine;
  if (!e) return 0;
  // Set in advance so that the early returns below already carry an error; ENG_OK replaces it once
  // the signature has been found.
  e->errorCode = ENG_ERR_DATA_FILE_OPEN;
  // The path is kept to read code-page tables later; one that does not fit could not be
  // opened again, so it is refused now rather than later.
  if (!path || std::strlen(path) >= sizeof e->dataFilePath) return 0;
  std::strcpy(e->dataFilePath, path);

  HostFile file = initFileOps.open(path);
  if (!file) return 0;

  e->simplexIndex = static_cast<BuiltinShapeIndex*>(hostMalloc(ENG_SIMPLEX_SHAPES * sizeof(BuiltinShapeIndex)));
  e->gdtIndex = static_cast<BuiltinShapeIndex*>(hostMalloc(ENG_GDT_SHAPES * sizeof(BuiltinShapeIndex)));
  e->simplexData = static_cast<uint8_t*>(hostMalloc(ENG_SIMPLEX_DATA));
  e->gdtData = static_cast<uint8_t*>(hostMalloc(ENG_GDT_DATA));
  if (!e->simplexIndex || !e->gdtIndex || !e->simplexData || !e->gdtData) {
    freeShapeBuffers(e);
    initFileOps.close(file);
    engReportNoMemory(ENG_ERR_DATA_FILE_OPEN);
    return 0;
  }

  bool good = false;
  int32_t length = initFileOps.length(file);
  int previous = -1;
  // Skips the signature text up to its zero byte and accepts it only if the byte before the zero
  // is 'H'. End of file gives a negative c and fails, as does a file that starts with zero.
  for (;;) {
    int c = initFileOps.getc(file);
    if (c <= 0) {
      good = c == 0 && previous == 'H';
      break;
    }
    previous = c;
  }
  if (good) {
    e->errorCode = ENG_OK;
    e->dataFileLength = length;
    for (int slot = 0; slot < CP_SLOT_COUNT && good; ++slot) {
      int32_t offset;
      good = readInt(file, &offset);
      // A non-negative offset must leave room for a table head of 258 bytes: in a file of 1000
      // bytes 742 is the last one accepted. An unknown length of -1 fails the first test.
      if (good && offset >= 0 && (length < INIT_TABLE_HEAD || offset > length - INIT_TABLE_HEAD)) good = false;
      e->codePageOffsets[slot] = offset;
      e->codePageState[slot] = CP_SLOT_NOT_LOADED;
    }
  }
  if (good) {
    // Must come after the loop above, which marks every slot as not loaded, including 0 and 1.
    buildMemoryTables(e);
    good = initReadBuiltinFonts(file) != 0;
  }
  initFileOps.close(file);
  if (!good) {
    freeShapeBuffers(e);
    // Slots 0 and 1 may already have been marked as loaded by buildMemoryTables.
    e->codePageState[0] = e->codePageState[1] = CP_SLOT_NOT_LOADED;
    e->errorCode = ENG_ERR_DATA_FILE_MALFORMED;
    return 0;
  }
  return 1;
}

// Slots 0 and 1 are marked as not loaded too, although they came from no file; initReadDataFile
// builds them again.
void initReleaseTables() {
  EngineState* e = gEngine;
  if (!e) return;
  freeShapeBuffers(e);
  for (int slot = 0; slot < CP_SLOT_COUNT; ++slot) {
    CodePageTable& t = e->codePages[slot];
    hostFree(t.codes);
    hostFree(t.unicode);
    t.codes = nullptr;
    t.unicode = nullptr;
    t.count = 0;
    t.leadCount = 0;
    e->codePageState[slot] = CP_SLOT_NOT_LOADED;
  }
}
