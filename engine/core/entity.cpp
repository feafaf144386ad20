/*
 * Converts entities between their working form, an EntityHeader with an EntityRecord, and a packed
 * node held in an entity list. dbPackEntity sizes the record, writes only the header values that
 * differ from their defaults, builds the node and links it; dbUnpackEntity restores those defaults
 * and spreads packed strings back into their fields. Sequential reading goes through the list's
 * cursor: dbNextEntity unpacks the node there and moves on, and dbReadEntityByHandle first places
 * the cursor through the handle index. Both directions depend on one field order and one set of
 * defaults, so a change to either must be made on both sides.
 */
#include "engine/core/entity.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/node_store.h"
#include "engine/core/record_sizes.h"
#include "engine/core/error_codes.h"

const size_t engEntityHeaderSize = sizeof(EntityHeader);
const size_t engEntityRecordSize = sizeof(EntityRecord);

// Layouts without pointers keep the byte sizes of the stored form the format was built on.
static_assert(sizeof(EntLine) == 48);
static_assert(sizeof(EntPoint) == 32);
static_assert(sizeof(EntCircle) == 32);
static_assert(sizeof(EntShape) == 72);
static_assert(sizeof(EntEllipse) == 72);
// Kinds that end in text check the offset of the text, not the whole size, because the stored
// record is cut there and the string follows directly.
static_assert(offsetof(EntText, text) == 88);
static_assert(sizeof(EntArc) == 48);
static_assert(sizeof(EntQuad) == 96);
static_assert(sizeof(EntBlock) == 1048);
static_assert(sizeof(EntInsert) == 96);
static_assert(offsetof(EntAttdef, prompt) == 96);
static_assert(offsetof(EntAttrib, tag) == 96);
static_assert(sizeof(EntAttdef) == 3168);
static_assert(sizeof(EntPolyline) == 40);
static_assert(sizeof(EntVertex) == 88);
static_assert(sizeof(EntFace) == 104);
static_assert(offsetof(EntDimension, text) == 272);
static_assert(offsetof(EntTolerance, text) == 64);
static_assert(sizeof(EntSpline) == 96);
static_assert(sizeof(EntMline) == 64);
static_assert(sizeof(EntLwPolyline) == 32);
// ATTDEF sets the record size: 96 bytes before the prompt plus three strings of 1024 make 3168,
// which its longest packed form fills exactly.
static_assert(sizeof(EntityRecord) == 3168);

namespace {

constexpr size_t LINK = DB_LIST_LINK_SIZE;
// With 8-byte pointers the variable part reaches at most 105 bytes: 66 for the optional values of
// fixed width, 18 for two handles with length bytes, 2 for the lineweight, 1 for the paired
// lengths, 16 for layer and linetype, 2 for the record size. A new header field must still fit.
constexpr size_t VAR_MAX = 128;

// Length without the terminator, at most capacity - 1, so a field filled to its last byte still
// has room for a zero when stored. The capacity must not be 0, as the subtraction is unsigned.
size_t boundedLength(const char* s, size_t capacity) {
  size_t n = 0;
  while (n < capacity - 1 && s[n]) ++n;
  return n;
}

// Decides whether a vertex may drop everything after its flags. Widths count only through their
// given marks, and either bit of 0xC0 keeps the full 88 bytes and with them the index list.
// dbUnpackEntity sets the dropped fields to zero.
bool isVertexShort(const EntVertex& v) {
  return v.startWidthGiven == 0 && v.endWidthGiven == 0 && v.bulge == 0.0 && v.tangent == 0.0 && (v.flags & 0xC0) == 0;
}

// Packed fields follow each other without padding, so they are moved by memcpy and not through
// typed pointers. An array is taken whole: the extrusion moves p by 24 bytes.
template <typename T>
void put(uint8_t*& p, const T& v) {
  std::memcpy(p, &v, sizeof v);
  p += sizeof v;
}
template <typename T>
void get(const uint8_t*& p, T& v) {
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
}

// The significant bytes of a handle: 8 less its leading zero bytes.
uint8_t storedLength(const DbHandle& h) {
  uint64_t v;
  std::memcpy(&v, h.b, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  // For a handle ending in 01 2F the value is 0x12F with 55 leading zero bits; 55 / 8 = 6 zero
  // bytes, which leaves 2. A null handle is tested first because the bit count is undefined for 0.
  return v ? uint8_t(8 - __builtin_clzll(v) / 8) : 0;
}

// The two below move whole 8-byte words: p must have 8 bytes of room (the work buffers of the
// stored prefix are padded for it); only n of them count.
constexpr size_t WORD_PAD = 8;

// With n = 2 and a handle ending in 01 2F, the shift by 48 brings those two bytes to the front,
// and the six zeros written after them are overwritten by the next field.
void putShortHandle(uint8_t*& p, const DbHandle& h, uint8_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    // For n = 0 the shift would be 64 bits, which is undefined on a 64-bit value.
    if (n) {
      // The handle's last n bytes, first in memory.
      uint64_t v;
      std::memcpy(&v, h.b, 8);
      v = __builtin_bswap64(__builtin_bswap64(v) << (64 - 8 * n));
      std::memcpy(p, &v, 8);
    }
  } else {
    std::memcpy(p, h.b + 8 - n, n);
  }
  p += n;
}
void getShortHandle(const uint8_t*& p, DbHandle& h, uint8_t n) {
  // The length comes from stored data, where half a byte can say up to 15; a handle has only 8
  // bytes.
  if (n > 8) n = 8;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v = 0;
    if (n) {
      // n bytes read as a big-endian number, stored back as the handle's last n bytes.
      std::memcpy(&v, p, 8);
      v = __builtin_bswap64(__builtin_bswap64(v) >> (64 - 8 * n));
    }
    std::memcpy(h.b, &v, 8);
  } else {
    std::memset(h.b, 0, 8);
    std::memcpy(h.b + 8 - n, p, n);
  }
  p += n;
}

// getShortHandle reading from a node in place: whole words only where 8 bytes lie before end.
inline void getShortHandleWithin(const uint8_t*& p, const uint8_t* end, DbHandle& h, uint8_t n) {
  if (n > 8) n = 8;
  if (end - p >= 8) {
    getShortHandle(p, h, n);
    return;
  }
  std::memset(h.b, 0, 8);
  std::memcpy(h.b + 8 - n, p, n);
  p += n;
}

}  // namespace

int32_t dbEntityFixedSize(const DrawingDb* db, int16_t kind) {
  switch (kind) {
    case ENT_LINE:
    case ENT_3DLINE:
    case ENT_RAY:
    case ENT_XLINE:
      return sizeof(EntLine);
    case ENT_POINT:
      return sizeof(EntPoint);
    case ENT_CIRCLE:
      return sizeof(EntCircle);
    case ENT_SHAPE:
      return sizeof(EntShape);
    case ENT_ELLIPSE:
      return sizeof(EntEllipse);
    case ENT_SPLINE:
      return sizeof(EntSpline);
    case ENT_TEXT:
      return offsetof(EntText, text);
    case ENT_ARC:
      return sizeof(EntArc);
    case ENT_TRACE:
    case ENT_SOLID:
      return sizeof(EntQuad);
    case ENT_REGION:
    case ENT_3DSOLID:
    case ENT_BODY:
      return sizeof(EntSolid);
    case ENT_BLOCK:
      return sizeof(EntBlock);
    case ENT_ENDBLK:
    case ENT_SEQEND:
      // A known kind without a record: 0 lets it be stored as a bare header, whereas -1 marks a
      // code with no meaning.
      return 0;
    case ENT_INSERT:
      return sizeof(EntInsert);
    case ENT_ATTDEF:
      return offsetof(EntAttdef, prompt);
    case ENT_ATTRIB:
      return offsetof(EntAttrib, tag);
    case ENT_POLYLINE:
      return sizeof(EntPolyline);
    case ENT_VERTEX:
      return sizeof(EntVertex);
    case ENT_3DFACE:
      return sizeof(EntFace);
    case ENT_DIMENSION:
      return offsetof(EntDimension, text);
    case ENT_VIEWPORT:
      return offsetof(EntViewport, text2);
    case ENT_MTEXT:
      return offsetof(EntMtext, text);
    case ENT_LEADER:
      return sizeof(EntLeader);
    case ENT_TOLERANCE:
      return offsetof(EntTolerance, text);
    case ENT_MLINE:
      return sizeof(EntMline);
    default:
      break;
  }
  if (kind < ENT_FIRST_CLASS_KIND) return -1;
  uint16_t k = static_cast<uint16_t>(kind);
  // Class numbers differ between drawings, so they are compared with this drawing's table. Without
  // a drawing, every class kind is sized as a proxy.
  if (db) {
    if (k == db->classKinds[DB_CLASS_OLE2FRAME]) return sizeof(EntOle2Frame);
    if (k == db->classKinds[DB_CLASS_ARCALIGNEDTEXT]) return sizeof(EntArcText);
    if (k == db->classKinds[DB_CLASS_LWPOLYLINE]) return sizeof(EntLwPolyline);
    if (k == db->classKinds[DB_CLASS_HATCH]) return sizeof(EntHatch);
    if (k == db->classKinds[DB_CLASS_IMAGE]) return sizeof(EntImage);
    if (k == db->classKinds[DB_CLASS_WIPEOUT]) return offsetof(EntImage, imageData);
    if (k == db->classKinds[DB_CLASS_RTEXT]) return sizeof(EntRtext);
  }
  return sizeof(EntProxy);
}

// A TEXT holding "AB" takes 88 + 2 + 1 = 91 bytes. dbPackEntity allocates by this result, so the
// lengths counted here and the bytes written there must follow the same rules.
uint16_t dbEntityStoredSize(const DrawingDb* db, const EntityRecord* r, int16_t kind) {
  int32_t fixed = dbEntityFixedSize(db, kind);
  if (fixed < 0) return 0;
  size_t size = static_cast<size_t>(fixed);
  switch (kind) {
    case ENT_VERTEX:
      // 16 bytes hold x and y alone; 32 add z and the flags, with the padding up to startWidth.
      if (isVertexShort(r->vertex)) size = (r->vertex.flags == 0 && r->vertex.p10[2] == 0.0) ? 16 : 32;
      break;
    case ENT_TEXT:
      size += boundedLength(r->text.text, sizeof r->text.text) + 1;
      break;
    case ENT_DIMENSION:
      size += boundedLength(r->dimension.text, sizeof r->dimension.text) + 1;
      break;
    case ENT_MTEXT:
      size += boundedLength(r->mtext.text, sizeof r->mtext.text) + 1;
      break;
    case ENT_TOLERANCE:
      size += boundedLength(r->tolerance.text, sizeof r->tolerance.text) + 1;
      break;
    case ENT_ATTDEF:
      size += boundedLength(r->attdef.prompt, ENT_ATTR_STRING) + boundedLength(r->attdef.tag, ENT_ATTR_STRING) +
              boundedLength(r->attdef.value, ENT_ATTR_STRING) + 3;
      break;
    case ENT_ATTRIB:
      size += boundedLength(r->attrib.tag, sizeof r->attrib.tag) + boundedLength(r->attrib.value, ENT_ATTR_STRING) + 2;
      break;
    default:
      break;
  }
  return static_cast<uint16_t>(size);
}

int16_t dbRewindEntities(DbList* list) {
  if (!list) return 0;
  dbListRewind(list);
  return 1;
}

// Copies just the link and the fixed prefix, so the node must be at least that long. Either output
// may be null.
int16_t dbEntityNodeKind(DbListLink* node, int16_t* kind, DbHandle* handle) {
  if (!node) return 0;
  uint8_t prefix[LINK + ENT_NODE_PREFIX];
  if (!hostMemCopy(prefix, node, sizeof prefix)) return 0;
  if (kind) std::memcpy(kind, prefix + LINK + ENT_NODE_KIND, 2);
  if (handle) std::memcpy(handle->b, prefix + LINK + ENT_NODE_HANDLE, 8);
  return 1;
}

// Returns 0 for a node whose sizes do not add up, possibly after part of the header and next have
// been written, so the outputs count only when the result is 1. recordStart points into the node
// itself and lasts no longer than the node.
int16_t dbUnpackEntity(DbListLink* node, EntityHeader* h, EntityRecord* r, uint8_t** recordStart, DbListLink** next) {
  if (!node || !h || !r) return 0;
  // The prefix and the variable part are read where they lie in the node; nothing is copied
  // into a work buffer first.
  auto* base = reinterpret_cast<uint8_t*>(node);
  if (next) {
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    *next = link.next;
  }
  const uint8_t* pre = base + LINK;
  uint16_t varLen;
  std::memcpy(&h->kind, pre + ENT_NODE_KIND, 2);
  std::memcpy(h->handle.b, pre + ENT_NODE_HANDLE, 8);
  uint8_t flags = pre[ENT_NODE_FLAGS];
  const uint8_t a = pre[ENT_NODE_PRESENCE_A], b = pre[ENT_NODE_PRESENCE_B];
  std::memcpy(&varLen, pre + ENT_NODE_VARLEN, 2);
  // The variable part ends with the lineweight, the handle lengths and the record size at least.
  if (varLen > VAR_MAX || varLen < 5) return 0;
  const uint8_t* p = pre + ENT_NODE_PREFIX;
  const uint8_t* varEnd = p + varLen;
  uint16_t stored;
  // The record size is the last field of the variable part, so it can be read before the optional
  // fields are walked. It is checked against the record's capacity before anything is copied.
  std::memcpy(&stored, varEnd - 2, 2);
  if (stored > sizeof(EntityRecord)) return 0;
  // The node's last byte: whole-word handle reads stay before it.
  const uint8_t* nodeEnd = varEnd + stored;

  // Every optional header value at its default, then those the presence bytes announce (most
  // entities have none).
  h->thickness = 0.0;
  h->colour = 256;
  h->extrusion[0] = h->extrusion[1] = 0.0;
  h->extrusion[2] = 1.0;
  // The extrusion flag is rebuilt from the presence byte, so flag and vector agree whatever the
  // stored flag byte says.
  flags &= ~ENT_FLAG_EXTRUSION;
  h->xdata = nullptr;
  h->ltscale = 1.0;
  h->extraWord = 0;
  h->reactorCount = 0;
  h->reactors = nullptr;
  std::memset(h->xdict.b, 0, 8);
  std::memset(h->plotStyle.b, 0, 8);
  if (a) {
    if (a & ENT_HAS_THICKNESS) get(p, h->thickness);
    if (a & ENT_HAS_COLOUR) get(p, h->colour);
    if (a & ENT_HAS_EXTRUSION) {
      get(p, h->extrusion);
      flags |= ENT_FLAG_EXTRUSION;
    }
    // Only the pointer is stored, so the header read here refers to the same blob as the node.
    if (a & ENT_HAS_XDATA) get(p, h->xdata);
    if (a & ENT_HAS_LTSCALE) get(p, h->ltscale);
    if (a & ENT_HAS_EXTRA) get(p, h->extraWord);
    if (a & ENT_HAS_REACTORS) {
      get(p, h->reactorCount);
      get(p, h->reactors);
    }
    if (a & ENT_HAS_XDICT) {
      uint8_t n = *p++;
      getShortHandleWithin(p, nodeEnd, h->xdict, n);
    }
  }
  if (b & ENT_HAS_PLOTSTYLE) {
    uint8_t n = *p++;
    getShortHandleWithin(p, nodeEnd, h->plotStyle, n);
  }
  h->flags = flags;
  get(p, h->lineweight);
  uint8_t lengths = *p++;
  getShortHandleWithin(p, nodeEnd, h->layer, lengths >> 4);
  getShortHandleWithin(p, nodeEnd, h->linetype, lengths & 0x0F);
  // What was read must be the variable part as written.
  if (p + 2 != varEnd) return 0;

  uint8_t* rec = base + LINK + ENT_NODE_PREFIX + varLen;
  if (recordStart) *recordStart = rec;
  // Bytes of the record past the stored size keep whatever the caller had there. The switch below
  // therefore has to fill in each field that a shortened form leaves out.
  if (stored) std::memcpy(r->raw, rec, stored);

  switch (h->kind) {
    case ENT_VERTEX:
      if (stored == 16) {
        r->vertex.p10[2] = 0.0;
        r->vertex.flags = 0;
      }
      if (stored <= 32) {
        EntVertex& v = r->vertex;
        v.startWidth = v.endWidth = 0.0;
        v.startWidthGiven = v.endWidthGiven = 0;
        v.bulge = v.tangent = 0.0;
        v.indexCount = 0;
        std::memset(v.index, 0, sizeof v.index);
      }
      break;
    case ENT_ATTDEF: {
      // The three strings lie back to back from the prompt field.
      EntAttdef& d = r->attdef;
      // The strings are copied aside first because their packed places overlap the fields they are
      // spread into. For "P", "TAG" and "V" the packed bytes number 8: the strings start at 0, 2
      // and 6, and move to prompt, tag and value.
      char packed[3 * ENT_ATTR_STRING];
      size_t avail = stored > offsetof(EntAttdef, prompt) ? stored - offsetof(EntAttdef, prompt) : 0;
      std::memcpy(packed, d.prompt, avail);
      if (avail < sizeof packed) std::memset(packed + avail, 0, sizeof packed - avail);
      packed[sizeof packed - 1] = 0;
      size_t n1 = strnlen(packed, ENT_ATTR_STRING - 1);
      const char* s2 = packed + n1 + 1;
      size_t n2 = strnlen(s2, ENT_ATTR_STRING - 1);
      const char* s3 = s2 + n2 + 1;
      size_t n3 = strnlen(s3, ENT_ATTR_STRING - 1);
      std::memcpy(d.prompt, packed, n1);
      d.prompt[n1] = 0;
      std::memcpy(d.tag, s2, n2);
      d.tag[n2] = 0;
      std::memcpy(d.value, s3, n3);
      d.value[n3] = 0;
      break;
    }
    case ENT_ATTRIB: {
      EntAttrib& t = r->attrib;
      char packed[sizeof t.tag + ENT_ATTR_STRING];
      size_t avail = stored > offsetof(EntAttrib, tag) ? stored - offsetof(EntAttrib, tag) : 0;
      std::memcpy(packed, t.tag, avail);
      if (avail < sizeof packed) std::memset(packed + avail, 0, sizeof packed - avail);
      packed[sizeof packed - 1] = 0;
      size_t n1 = strnlen(packed, sizeof t.tag - 1);
      const char* s2 = packed + n1 + 1;
      size_t n2 = strnlen(s2, ENT_ATTR_STRING - 1);
      // The tag already starts at its own field after the record copy, so it needs only its
      // terminator; the value has to move.
      t.tag[n1] = 0;
      std::memcpy(t.value, s2, n2);
      t.value[n2] = 0;
      break;
    }
    case ENT_VIEWPORT:
      // This field lies past the stored bytes and would otherwise keep the text of an earlier
      // record.
      r->viewport.text2[0] = 0;
      break;
    default:
      break;
  }
  return 1;
}

// Unpacks the entity at the cursor, then moves the cursor on. A 0 means either the end of the list
// or a node that could not be unpacked; in the second case the cursor stays on that node.
int16_t dbNextEntity(DbList* list, EntityHeader* header, EntityRecord* record) {
  if (!list) return 0;
  // The cursor is read and moved on here rather than through the list's calls: the node after
  // one of the list is the list's own (or none), as moving the cursor requires.
  DbList head;
  hostMemCopy(&head, list, sizeof head);
  DbListLink* node = head.cursor;
  if (!node) return 0;
  DbListLink* next = nullptr;
  if (!dbUnpackEntity(node, header, record, nullptr, &next)) return 0;
  if (next) {
    DbListLink link;
    hostMemCopy(&link, next, sizeof link);
    if (link.owner != list) return 1;  // a foreign node: the cursor stays, as dbListSetCursor leaves it
  }
  head.cursor = next;
  hostMemCopy(list, &head, sizeof head);
  return 1;
}

// Uses the list's own cursor, so a walk in progress loses its place: after a successful read,
// dbNextEntity carries on from the entity following the one found.
int16_t dbReadEntityByHandle(DrawingDb* db, DbList* list, const DbHandle* handle, EntityHeader* header,
                             EntityRecord* record) {
  if (!db || !list || !handle) return 0;
  auto* node = static_cast<DbListLink*>(dbIndexFind(db, handle, db->indexRoot));
  if (!node) return 0;
  if (dbListSetCursor(list, node) != 0) return 0;
  return dbNextEntity(list, header, record);
}

// Returns the linked node, or null with nothing left in the list. The header and record are only
// read, and a kind without a known size is stored with an empty record.
DbListLink* dbPackEntity(DrawingDb* db, DbList* list, const EntityHeader* h, const EntityRecord* r, int16_t mode,
                         DbListLink* at) {
  if (!db || !list || !h || !r) return nullptr;

  // An INSERT must name a registered block; its insert list is updated once the entity is stored.
  if (h->kind == ENT_INSERT && !dbIndexFind(db, &r->insert.block, db->indexRoot) && !gEngine->lenientPacking) {
    // An insert whose block handle is not in the index is refused before anything is allocated,
    // unless lenientPacking is set.
    gEngine->errorCode = ENG_ERR_UNRESOLVED_REFERENCE;
    return nullptr;
  }

  uint16_t recordSize = dbEntityStoredSize(db, r, h->kind);

  uint8_t var[VAR_MAX + WORD_PAD];
  uint8_t* p = var;
  // The presence bytes are worked out first, then the fields they announce are written in
  // their order.
  const bool hasXdict = !dbHandleIsNull(h->xdict);
  // Each test compares with the default that dbUnpackEntity restores. Two go by something else:
  // the extrusion by its header flag, even when the vector is the default, and the reactors by
  // their pointer, so a count without a pointer is dropped.
  const uint8_t a = uint8_t((h->thickness != 0.0 ? ENT_HAS_THICKNESS : 0) | (h->colour != 256 ? ENT_HAS_COLOUR : 0) |
                            ((h->flags & ENT_FLAG_EXTRUSION) ? ENT_HAS_EXTRUSION : 0) | (h->xdata ? ENT_HAS_XDATA : 0) |
                            (h->ltscale != 1.0 ? ENT_HAS_LTSCALE : 0) | (h->extraWord != 0 ? ENT_HAS_EXTRA : 0) |
                            (h->reactors ? ENT_HAS_REACTORS : 0) | (hasXdict ? ENT_HAS_XDICT : 0));
  const uint8_t b = dbHandleIsNull(h->plotStyle) ? 0 : ENT_HAS_PLOTSTYLE;
  // The order of these writes is the order of the reads in dbUnpackEntity; nothing in the node
  // marks where a field begins.
  if (a & ENT_HAS_THICKNESS) put(p, h->thickness);
  if (a & ENT_HAS_COLOUR) put(p, h->colour);
  if (a & ENT_HAS_EXTRUSION) put(p, h->extrusion);
  if (a & ENT_HAS_XDATA) put(p, h->xdata);
  if (a & ENT_HAS_LTSCALE) put(p, h->ltscale);
  if (a & ENT_HAS_EXTRA) put(p, h->extraWord);
  if (a & ENT_HAS_REACTORS) {
    put(p, h->reactorCount);
    put(p, h->reactors);
  }
  if (a & ENT_HAS_XDICT) {
    uint8_t n = storedLength(h->xdict);
    *p++ = n;
    putShortHandle(p, h->xdict, n);
  }
  if (b & ENT_HAS_PLOTSTYLE) {
    uint8_t n = storedLength(h->plotStyle);
    *p++ = n;
    putShortHandle(p, h->plotStyle, n);
  }
  put(p, h->lineweight);
  // Both lengths are at most 8 and share one byte, layer in the upper half. A layer of 2 bytes and
  // a linetype of 1 give 0x21, followed by 3 handle bytes.
  uint8_t la = storedLength(h->layer);
  uint8_t lb = storedLength(h->linetype);
  *p++ = static_cast<uint8_t>((la << 4) | lb);
  putShortHandle(p, h->layer, la);
  putShortHandle(p, h->linetype, lb);
  put(p, recordSize);
  auto varLen = static_cast<uint16_t>(p - var);

  size_t total = LINK + ENT_NODE_PREFIX + varLen + recordSize;
  if (total > 0xFFFF) {
    gEngine->errorCode = ENG_ERR_RECORD_NODE_MEMORY;
    return nullptr;
  }
  // The stored form is built in place in the node.
  auto* image = static_cast<uint8_t*>(dbNodeAlloc(db, total));
  if (!image) {
    engReportNoMemory(ENG_ERR_RECORD_NODE_MEMORY);
    return nullptr;
  }
  // The link starts as zeros, since the node belongs to no list until dbListLinkByMode has run.
  std::memset(image, 0, LINK);
  uint8_t* pre = image + LINK;
  std::memcpy(pre + ENT_NODE_KIND, &h->kind, 2);
  std::memcpy(pre + ENT_NODE_HANDLE, h->handle.b, 8);
  pre[ENT_NODE_FLAGS] = h->flags;
  pre[ENT_NODE_PRESENCE_A] = a;
  pre[ENT_NODE_PRESENCE_B] = b;
  std::memcpy(pre + ENT_NODE_VARLEN, &varLen, 2);
  std::memcpy(pre + ENT_NODE_PREFIX, var, varLen);
  uint8_t* rec = pre + ENT_NODE_PREFIX + varLen;

  switch (h->kind) {
    case ENT_ATTDEF: {
      size_t fixed = offsetof(EntAttdef, prompt);
      std::memcpy(rec, r->raw, fixed);
      char* s = reinterpret_cast<char*>(rec + fixed);
      // Prompt, tag and value must be written in this order, each with its terminator even when
      // empty, because unpacking finds a string only by the end of the one before it.
      for (const char* src : {r->attdef.prompt, r->attdef.tag, r->attdef.value}) {
        size_t n = boundedLength(src, ENT_ATTR_STRING);
        std::memcpy(s, src, n);
        s[n] = 0;
        s += n + 1;
      }
      break;
    }
    case ENT_ATTRIB: {
      size_t fixed = offsetof(EntAttrib, tag);
      std::memcpy(rec, r->raw, fixed);
      char* s = reinterpret_cast<char*>(rec + fixed);
      size_t n1 = boundedLength(r->attrib.tag, sizeof r->attrib.tag);
      std::memcpy(s, r->attrib.tag, n1);
      s[n1] = 0;
      size_t n2 = boundedLength(r->attrib.value, ENT_ATTR_STRING);
      std::memcpy(s + n1 + 1, r->attrib.value, n2);
      s[n1 + 1 + n2] = 0;
      break;
    }
    default:
      // Copying from the front is enough to shorten a record: a 16-byte vertex is simply the first
      // two coordinates, and a viewport stops before text2.
      std::memcpy(rec, r->raw, recordSize);
      if (recordSize) {
        // Texts are cut to the record; their terminator is always stored.
        switch (h->kind) {
          case ENT_TEXT:
          case ENT_DIMENSION:
          case ENT_MTEXT:
          case ENT_TOLERANCE:
            // When a text fills its whole field without a terminator, the last byte copied is a
            // character, and this replaces it with the zero.
            rec[recordSize - 1] = 0;
            break;
          default:
            break;
        }
      }
      break;
  }

  auto* node = reinterpret_cast<DbListLink*>(image);
  // The node is still owned here until linking succeeds, so a failed link has to free it.
  if (dbListLinkByMode(list, node, mode, at) <= 0) {
    dbNodeFree(db, node);
    return nullptr;
  }
  return node;
}

// The handle matters only when the type is absent: type 0 gives BYLAYER even with a handle, and
// types above 1 give no flag.
uint8_t dbPlotStyleFlags(int16_t type380, bool handle390) {
  if (type380 < 0) return handle390 ? 0 : ENT_FLAG_PLOT_BYLAYER;
  if (type380 == 0) return ENT_FLAG_PLOT_BYLAYER;
  if (type380 == 1) return ENT_FLAG_PLOT_BYBLOCK;
  return 0;
}
