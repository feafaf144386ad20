/*
 * Serialises extended data items, result buffers and dictionary entries to and from blob streams,
 * and resolves names through the dictionaries stored in a drawing's object list. Each reader
 * mirrors its writer field by field, so a change to one layout needs the same change on the other
 * side. Dictionary lookups and additions are built on the entry reader and writer, and the
 * iterator keeps a stream open between its open and close calls. Opening an iterator moves the
 * drawing's object cursor, while the spatial filter and dictionary variable searches read list
 * nodes directly and leave it alone.
 */
#include "engine/core/xdata.h"

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/record_sizes.h"
#include "engine/core/error_codes.h"

const size_t engAuxRecordSize = sizeof(XdataItem);

namespace {

enum class RbType { String, Point, Real, Int16, Int32, Byte, Binary, Handle, Bad };

bool in(int c, int lo, int hi) { return c >= lo && c <= hi; }

// The group code alone decides which payload follows it in a result buffer stream, so moving a
// range here changes how existing blobs are parsed. Code 1040, for example, falls in 1039 to 1059
// and is followed by a double.
RbType readType(int c) {
  if (in(c, 0, 9) || c == 100 || c == 102 || in(c, 300, 309) || in(c, 999, 1003) || in(c, 1005, 1008))
    return RbType::String;
  if (in(c, 10, 19) || in(c, 1010, 1019)) return RbType::Point;
  if (in(c, 1020, 1038)) return RbType::Bad;
  if (in(c, 39, 59) || in(c, 140, 147) || in(c, 1039, 1059)) return RbType::Real;
  if (in(c, 60, 79) || in(c, 170, 175) || in(c, 1060, 1070)) return RbType::Int16;
  if (in(c, 90, 99) || c == 1071) return RbType::Int32;
  if (in(c, 280, 289)) return RbType::Byte;
  if (in(c, 310, 319) || c == 1004) return RbType::Binary;
  if (in(c, 320, 369)) return RbType::Handle;
  return RbType::Bad;
}

// Differs from readType in both directions: 39 can be read but not written, while 1009 passes here
// yet has no type. The writer therefore applies both tests.
bool writable(int c) {
  return in(c, 0, 19) || in(c, 40, 79) || in(c, 90, 100) || c == 102 || in(c, 140, 147) || in(c, 170, 175) ||
         in(c, 280, 289) || in(c, 300, 369) || in(c, 999, 1071);
}

// Reverses the eight bytes in place; applying it twice restores the handle, so reader and writer
// share it.
void swapBytes(DbHandle& h) {
  for (int i = 0; i < 4; ++i) {
    uint8_t t = h.b[i];
    h.b[i] = h.b[7 - i];
    h.b[7 - i] = t;
  }
}

// A node's record starts directly behind its list link.
uint8_t* payload(DbListLink* node) { return reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE; }

// Reads an object straight from its node, without moving the object list's cursor.
bool peekObject(DrawingDb* db, const DbHandle* handle, ObjectHeader* h, ObjectRecord* r) {
  DbListLink* node;
  // A nonzero result from dbLocateRecord is taken as not found.
  if (dbLocateRecord(db, db->objects, handle, &node)) return false;
  hostMemCopy(h, payload(node), sizeof *h);
  // Only the bytes belonging to this kind are copied below, so the rest of the record is zeroed
  // first.
  std::memset(r, 0, sizeof *r);
  hostMemCopy(r, payload(node) + sizeof *h, dbObjectRecordSize(db, h->kind));
  return true;
}

bool isDictionaryKind(DrawingDb* db, int16_t kind) {
  ObjectClass c = dbObjectClass(db, kind);
  return c == OBJC_DICTIONARY || c == OBJC_DICTWDFLT;
}

}  // namespace

// An item is a short code, a short length, four carried-over bytes and then the value. A result of
// 0 covers both a failed read, such as at the end of the data, and a bad length; the latter sets
// the error code here.
int16_t xdReadItem(BlobStream* s, XdataItem* item) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_READER;
    return 0;
  }
  int16_t code, n;
  uint8_t unused[4];
  if (!blobReadShort(s, &code) || !blobReadShort(s, &n) || !blobRead(s, unused, 4)) return 0;
  // The length must stay below the capacity, which leaves room for the terminator added to a 1000
  // string.
  if (n < 0 || size_t(n) >= XDATA_VALUE_CAPACITY) {
    gEngine->errorCode = ENG_ERR_XDATA_READ_CODE;
    return 0;
  }
  item->code = code;
  std::memcpy(&item->unused, unused, 4);
  if (n && !blobRead(s, item->v.bytes, n)) return 0;
  // Only binary items report their length; for other codes the caller sees 0.
  item->length = code == 1004 ? n : 0;
  if (code == 1000) item->v.text[n] = 0;
  return 1;
}

// Codes with a known value size override the caller's length, and the result is stored back into
// the item. Other codes, 1004 among them, rely on item->length being set beforehand.
int16_t xdWriteItem(BlobStream* s, XdataItem* item) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_WRITER;
    return 0;
  }
  int c = item->code;
  int32_t n = item->length;
  if (c == 1000) {
    n = int32_t(strnlen(item->v.text, XDATA_VALUE_CAPACITY - 1));
    // String mode stores two bytes beyond the text, so "ABC" takes 5 instead of 3. The capacity
    // check below then refuses texts that come within two bytes of the limit.
    if (gEngine->xdataStringMode) n += 2;
  } else if (c == 1001 || c == 1003 || c == 1005) {
    n = 8;
  } else if (c == 1002) {
    n = 1;
  } else if (in(c, 1010, 1013)) {
    n = 24;
  } else if (in(c, 1040, 1042)) {
    n = 8;
  } else if (c == 1070) {
    n = 2;
  } else if (c == 1071) {
    n = 4;
  }
  if (n < 0 || size_t(n) >= XDATA_VALUE_CAPACITY) {
    gEngine->errorCode = ENG_ERR_XDATA_WRITE_CODE;
    return 0;
  }
  item->length = int16_t(n);
  uint8_t unused[4];
  std::memcpy(unused, &item->unused, 4);
  if (!blobWriteShort(s, item->code) || !blobWriteShort(s, int16_t(n)) || !blobWrite(s, unused, 4)) return 0;
  if (n && !blobWrite(s, item->v.bytes, n)) return 0;
  return 1;
}

// Entries have a fixed size, the whole name field plus eight handle bytes, and the last name byte
// is forced to zero so that string functions stop inside the field.
int16_t xdReadDictEntry(BlobStream* s, DictEntry* e) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_READER;
    return 0;
  }
  if (!blobRead(s, e->name, sizeof e->name) || !blobRead(s, e->handle.b, 8)) return 0;
  e->name[sizeof e->name - 1] = 0;
  return 1;
}

int16_t xdWriteDictEntry(BlobStream* s, const DictEntry* e) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_WRITER;
    return 0;
  }
  return blobWrite(s, e->name, sizeof e->name) && blobWrite(s, e->handle.b, 8) ? 1 : 0;
}

int16_t xdReadResbuf(BlobStream* s, Resbuf* rb) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_READER;
    return 0;
  }
  int16_t code;
  if (!blobReadShort(s, &code)) return 0;
  rb->code = code;
  rb->binaryLength = 0;
  switch (readType(code)) {
    case RbType::String: {
      int16_t n;
      uint8_t mark;
      // The byte after the length has to be consumed to reach the text, but its value is dropped;
      // the writer always puts 192 there.
      if (!blobReadShort(s, &n) || !blobReadByte(s, &mark)) return 0;
      if (n < 0 || size_t(n) >= sizeof rb->v.text) {
        gEngine->errorCode = ENG_ERR_XDATA_READ_CODE;
        return 0;
      }
      if (n && !blobRead(s, rb->v.text, n)) return 0;
      rb->v.text[n] = 0;
      return 1;
    }
    case RbType::Point:
      return blobReadDoubles(s, rb->v.point, 3);
    case RbType::Real:
      return blobReadDouble(s, &rb->v.real);
    case RbType::Int16:
      return blobReadShort(s, &rb->v.i16);
    case RbType::Int32:
      return blobReadInt(s, &rb->v.i32);
    case RbType::Byte: {
      uint8_t b;
      if (!blobReadByte(s, &b)) return 0;
      // The byte is sign-extended: 255 reads as -1, and the writer's cast turns -1 back into 255.
      rb->v.i16 = int16_t(int8_t(b));
      return 1;
    }
    case RbType::Binary: {
      uint8_t n;
      if (!blobReadByte(s, &n)) return 0;
      rb->binaryLength = n;
      return n ? blobRead(s, rb->v.bytes, n) : 1;
    }
    case RbType::Handle:
      if (!blobRead(s, rb->v.handle.b, 8)) return 0;
      // Handles under 330 and 340 are stored in reversed byte order; the writer makes the same
      // exception.
      if (code == 330 || code == 340) swapBytes(rb->v.handle);
      return 1;
    case RbType::Bad:
      break;
  }
  gEngine->errorCode = ENG_ERR_XDATA_READ_CODE;
  return 0;
}

int16_t xdWriteResbuf(BlobStream* s, const Resbuf* rb) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_WRITER;
    return 0;
  }
  int c = rb->code;
  RbType t = readType(c);
  // Checked before the code is written, so a refused code adds nothing to the stream.
  if (!writable(c) || t == RbType::Bad) {
    gEngine->errorCode = ENG_ERR_XDATA_WRITE_CODE;
    return 0;
  }
  if (!blobWriteShort(s, rb->code)) return 0;
  switch (t) {
    case RbType::String: {
      auto n = int16_t(strnlen(rb->v.text, sizeof rb->v.text - 1));
      return blobWriteShort(s, n) && blobWriteByte(s, 192) && (n == 0 || blobWrite(s, rb->v.text, n)) ? 1 : 0;
    }
    case RbType::Point:
      return blobWritePoint3(s, rb->v.point);
    case RbType::Real:
      return blobWriteDouble(s, rb->v.real);
    case RbType::Int16:
      return blobWriteShort(s, rb->v.i16);
    case RbType::Int32:
      return blobWriteInt(s, rb->v.i32);
    case RbType::Byte:
      return blobWriteByte(s, uint8_t(rb->v.i16));
    case RbType::Binary: {
      int16_t n = rb->binaryLength;
      // The count is stored in a single byte, which limits binary data to 255 bytes.
      if (n < 0 || n > 255) {
        gEngine->errorCode = ENG_ERR_XDATA_WRITE_CODE;
        return 0;
      }
      return blobWriteByte(s, uint8_t(n)) && (n == 0 || blobWrite(s, rb->v.bytes, n)) ? 1 : 0;
    }
    case RbType::Handle: {
      DbHandle h = rb->v.handle;
      if (c == 330 || c == 340) swapBytes(h);
      return blobWrite(s, h.b, 8);
    }
    case RbType::Bad:
      break;
  }
  return 0;
}

// Scans in stored order with a case-sensitive comparison, so the first match wins. A null handle
// pointer makes this a plain existence test, as xdDictAdd uses it.
int16_t xdDictLookup(DrawingDb*, const ObjDictionary* dict, const char* name, DbHandle* handle) {
  if (!dict->entries) return 0;
  BlobStream* s = blobOpenRead(dict->entries);
  if (!s) return 0;
  DictEntry e;
  int16_t found = 0;
  for (int32_t i = 0; i < dict->count && xdReadDictEntry(s, &e); ++i) {
    if (std::strcmp(e.name, name) == 0) {
      if (handle) *handle = e.handle;
      found = 1;
      break;
    }
  }
  blobClose(s);
  return found;
}

// Refuses a name that is already present. The count grows only after the entry has been appended,
// because readers use it as their limit.
int16_t xdDictAdd(DrawingDb* db, ObjDictionary* dict, const char* name, const DbHandle* handle) {
  if (xdDictLookup(db, dict, name, nullptr)) return 0;
  bool created = false;
  if (!dict->entries) {
    dict->entries = blobCreate(4096);
    if (!dict->entries) return 0;
    created = true;
  }
  DictEntry e;
  // The whole name field goes to the blob, so the bytes after the name must be zero.
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.handle = *handle;
  BlobStream* s = blobOpenAppend(dict->entries);
  int16_t ok = s && xdWriteDictEntry(s, &e);
  // The close comes first in the expression so that the stream is closed even when the write
  // failed.
  if (s) ok = blobCloseAppend(s) && ok;
  if (!ok) {
    // Only a blob created by this call is undone; one that already held entries stays attached.
    if (created) {
      blobDestroy(dict->entries);
      dict->entries = nullptr;
    }
    return 0;
  }
  ++dict->count;
  return 1;
}

// The caller sets it->db beforehand. The drawing's first object must be the root dictionary, in
// which name is looked up to find the dictionary to iterate. On success the first entry is already
// loaded, so use it before calling xdDictIterNext; a result of 0 leaves no reader open.
int32_t xdDictOpen(const char* name, DictIterator* it) {
  DrawingDb* db = it->db;
  it->count = 0;
  it->reader = nullptr;
  std::memset(&it->current, 0, sizeof it->current);
  if (!db) return 0;
  ObjectHeader h;
  ObjectRecord r;
  dbRewindObjects(db);
  if (!dbNextObject(db, &h, &r) || h.kind != OBJ_DICTIONARY) return 0;
  DbHandle target;
  if (!xdDictLookup(db, &r.dictionary, name, &target)) return 0;
  if (!dbSeekObject(db, &target, &h, &r) || !isDictionaryKind(db, h.kind)) return 0;
  it->count = r.dictionary.count;
  if (it->count <= 0 || !r.dictionary.entries) return 0;
  it->reader = blobOpenRead(r.dictionary.entries);
  if (!it->reader || !xdReadDictEntry(it->reader, &it->current)) {
    xdDictIterClose(it);
    it->count = 0;
    return 0;
  }
  return it->count;
}

const char* xdDictIterName(const DictIterator* it) { return it->current.name; }
const DbHandle* xdDictIterHandle(const DictIterator* it) { return &it->current.handle; }

int16_t xdDictIterNext(DictIterator* it) { return it->reader && xdReadDictEntry(it->reader, &it->current) ? 1 : 0; }

void xdDictIterClose(DictIterator* it) {
  if (it->reader) blobClose(it->reader);
  // Clearing the reader makes a second close do nothing and a later xdDictIterNext return 0.
  it->reader = nullptr;
}

// Follows the entity's extension dictionary to "ACAD_FILTER", then to "SPATIAL", and accepts the
// object found only if it has this drawing's spatial filter kind. On every failure out stays a
// null handle.
int16_t dbFindSpatialFilter(DrawingDb* db, const EntityHeader* header, DbHandle* out) {
  std::memset(out->b, 0, 8);
  if (dbHandleIsNull(header->xdict)) return 0;
  ObjectHeader h;
  ObjectRecord r;
  DbHandle next;
  if (!peekObject(db, &header->xdict, &h, &r) || h.kind != OBJ_DICTIONARY || r.dictionary.count < 1) return 0;
  if (!xdDictLookup(db, &r.dictionary, "ACAD_FILTER", &next)) return 0;
  if (!peekObject(db, &next, &h, &r) || h.kind != OBJ_DICTIONARY || r.dictionary.count < 1) return 0;
  if (!xdDictLookup(db, &r.dictionary, "SPATIAL", &next)) return 0;
  if (!peekObject(db, &next, &h, &r)) return 0;
  uint16_t filterKind = db->classKinds[DB_CLASS_SPATIAL_FILTER];
  if (filterKind == 0 || static_cast<uint16_t>(h.kind) != filterKind) return 0;
  *out = h.handle;
  return 1;
}

// Searches every plain dictionary in the object list, not just the root, and the first entry that
// matches in name and kind wins. Names are compared without regard to case, unlike in
// xdDictLookup. A value without digits yields 0; the default is returned only when no variable is
// found.
int32_t dbDictionaryVarInt(DrawingDb* db, const char* name, int32_t defaultValue) {
  ObjectHeader h, vh;
  ObjectRecord r, vr;
  DictEntry e;
  uint16_t varKind = db->classKinds[DB_CLASS_DICTIONARYVAR];
  // Walk the nodes themselves: no seek may move a cursor under this walk.
  for (DbListLink* node = dbListFirst(db->objects); node;) {
    hostMemCopy(&h, payload(node), sizeof h);
    if (h.kind == OBJ_DICTIONARY) {
      std::memset(&r, 0, sizeof r);
      hostMemCopy(&r, payload(node) + sizeof h, sizeof(ObjDictionary));
      BlobStream* s = r.dictionary.entries ? blobOpenRead(r.dictionary.entries) : nullptr;
      for (int32_t i = 0; s && i < r.dictionary.count && xdReadDictEntry(s, &e); ++i) {
        if (engCompareNoCase(e.name, name) != 0) continue;
        // A matching name that leads to another kind of object does not end the search.
        if (varKind && peekObject(db, &e.handle, &vh, &vr) && static_cast<uint16_t>(vh.kind) == varKind) {
          blobClose(s);
          const char* p = vr.dictionaryVar.value;
          while (*p == ' ' || *p == '\t') ++p;
          bool neg = false;
          if (*p == '+' || *p == '-') neg = *p++ == '-';
          int64_t v = 0;
          while (*p >= '0' && *p <= '9' && v < 0x7FFFFFFF) v = v * 10 + (*p++ - '0');
          // The digit loop stops once v reaches the limit, so v overshoots by one digit at most
          // and fits in 64 bits: "9999999999" is clamped to 2147483647. Clamping before the sign
          // is applied makes -2147483647 the lowest result.
          if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
          return int32_t(neg ? -v : v);
        }
      }
      if (s) blobClose(s);
    }
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return defaultValue;
}
