// Extended data items, dictionary entries and result buffers in memory blobs, and the
// dictionary services built on them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct BlobStream;
struct EntityHeader;
struct ObjDictionary;

constexpr size_t XDATA_VALUE_CAPACITY = 4096;

union XdataValue {
  char text[XDATA_VALUE_CAPACITY];      // 1000, terminated in memory
  uint8_t bytes[XDATA_VALUE_CAPACITY];  // 1004
  DbHandle handle;                      // 1001, 1003, 1005
  uint8_t control;                      // 1002: '{' or '}'
  double point[3];                      // 1010..1013
  double real;                          // 1040..1042
  int16_t i16;                          // 1070
  int32_t i32;                          // 1071
};

// In memory: the length keeps n only for 1004 (0 otherwise).
struct XdataItem {
  int16_t code;
  int16_t length;
  uint32_t unused;
  XdataValue v;
};

struct DictEntry {
  char name[512];
  DbHandle handle;
};

constexpr size_t RESBUF_VALUE_CAPACITY = 4096;
struct Resbuf {
  int16_t code;
  int16_t binaryLength;  // 310..319 and 1004
  union {
    char text[RESBUF_VALUE_CAPACITY];
    uint8_t bytes[256];
    double point[3];
    double real;
    int16_t i16;
    int32_t i32;
    DbHandle handle;
  } v;
};

struct DictIterator {
  DrawingDb* db;
  int32_t count;
  BlobStream* reader;
  DictEntry current;
};

// Reads one item; 0 at the end of the blob, or with 165 when the data would not fit the item.
int16_t xdReadItem(BlobStream* s, XdataItem* item);
int16_t xdWriteItem(BlobStream* s, XdataItem* item);
int16_t xdReadDictEntry(BlobStream* s, DictEntry* entry);
int16_t xdWriteDictEntry(BlobStream* s, const DictEntry* entry);
int16_t xdReadResbuf(BlobStream* s, Resbuf* rb);
int16_t xdWriteResbuf(BlobStream* s, const Resbuf* rb);

int16_t xdDictLookup(DrawingDb* db, const ObjDictionary* dict, const char* name, DbHandle* handle);
// Adds {name, handle} unless the name is there (0); the caller stores the dictionary record back.
int16_t xdDictAdd(DrawingDb* db, ObjDictionary* dict, const char* name, const DbHandle* handle);
int32_t xdDictOpen(const char* name, DictIterator* it);
const char* xdDictIterName(const DictIterator* it);
const DbHandle* xdDictIterHandle(const DictIterator* it);
int16_t xdDictIterNext(DictIterator* it);
void xdDictIterClose(DictIterator* it);
int16_t dbFindSpatialFilter(DrawingDb* db, const EntityHeader* header, DbHandle* out);
int32_t dbDictionaryVarInt(DrawingDb* db, const char* name, int32_t defaultValue);
