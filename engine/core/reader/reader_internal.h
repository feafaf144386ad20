// The filler's working state: the tag stream of one file held in memory, section ranges, and
// name maps of the records made so far. Internal to the reader.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/entity.h"
#include "platform/dwg/tags.h"

namespace rvx::reader {

// One tag kept after the source has moved on: strings live in the reader's arena.
struct RTag {
  int32_t code;
  uint32_t len;
  uint32_t off;
  uint8_t type;  // rvx::dwg::TagType
  union {
    int64_t i;
    double d;
    uint64_t h;
  };
};

enum Section { SEC_HEADER, SEC_CLASSES, SEC_TABLES, SEC_BLOCKS, SEC_ENTITIES, SEC_OBJECTS, SEC_COUNT };

struct Range {
  size_t begin = 0, end = 0;
  bool present = false;
};

// A tag range of one record: [begin, end), begin is its "0" tag.
struct Rec {
  size_t begin, end;
};

// A shape found by name in the shape files of the drawing's styles (number 0 when none has it).
struct ShapeRef {
  DbHandle style{};
  uint16_t number = 0;
};

// The texts of the kept tags, back to back. Grows by doubling; shrinking keeps the room.
class TagArena {
 public:
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  // Cuts the texts back to n bytes (n never above the size).
  void resize(size_t n) {
    if (n < size_) size_ = n;
  }
  void append(const char* p, size_t n) {
    if (capacity_ - size_ < n) grow(std::max(capacity_ * 2, size_ + n + 4096));
    std::memcpy(bytes_.get() + size_, p, n);
    size_ += n;
  }

 private:
  // New room is left unset: only the bytes below the size are ever read.
  void grow(size_t capacity) {
    std::unique_ptr<char[]> more(new char[capacity]);
    if (size_) std::memcpy(more.get(), bytes_.get(), size_);
    bytes_ = std::move(more);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Reader {
  DrawingDb* db = nullptr;
  std::vector<RTag> tags;
  TagArena arena;
  Range sections[SEC_COUNT];
  // Further ENTITIES sections of a damaged file, in file order: their records are read too.
  std::vector<Range> moreEntities;
  bool hasHandles = true;   // false for R12 files written with $HANDLING 0
  bool dwg = false;
  int version = 4;
  uint64_t highest = 0;     // highest handle met in the file
  uint64_t handSeed = 0;    // $HANDSEED
  int progressDone = -1;
  size_t progressTotal = 1, progressAt = 0;

  // The ENTITIES section is not kept: it is read again from the file (or its image, or a DWG's
  // decoded tags) and filled record by record (readerEntities), so that the tags of the bulk of
  // a drawing never pile up.
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  // Or the file itself, read as a stream (both passes read it from its descriptor): no image of
  // the file is held. fileSize is its length when it was opened; no byte past it is read.
  int fileFd = -1;
  uint64_t fileSize = 0;
  // A DWG's decoded tags, kept for the fill of its ENTITIES section: the source goes back to
  // entitiesAt and hands the records out again, so that the engine never holds their tags.
  std::unique_ptr<rvx::dwg::TagSource> entitySource;
  // Where the records of the streamed section begin, when the source could tell.
  rvx::dwg::TagResume entitiesAt;
  bool entitiesResume = false;
  bool entitiesStreamed = false;
  size_t streamAt = 0;        // index in tags of the streamed section's (empty) range
  uint64_t streamBytes = 0;   // its size in the file
  size_t streamUnits = 0;     // its share of the progress, in tags

  // Upper-case names to handles of the records made.
  std::unordered_map<std::string, DbHandle> layers, linetypes, styles, blocks, dimStyles, appIds, mlineStyles, ucs;
  // The layer name an entity named last, as written, and its layer.
  bool lastLayerKnown = false;
  std::string lastLayerName;
  DbHandle lastLayerHandle{};
  // The same for linetypes: the last name found, as written, and its linetype.
  bool lastLinetypeKnown = false;
  std::string lastLinetypeName;
  DbHandle lastLinetypeHandle{};
  // Handles of the file remapped because they were used twice.
  std::unordered_map<uint64_t, uint64_t> remap;
  // LTYPE positions for multiline-style elements.
  std::vector<std::string> linetypeOrder;
  DbHandle rootDict{}, layoutDict{}, plotStyleDict{}, mlineDict{};
  DbHandle plotStyleNormal{};
  std::vector<DbHandle> blocksFromRecords;  // BLOCK_RECORD handles in table order
  std::unordered_map<std::string, int16_t> classKinds;  // upper-case DXF name -> kind
  int classCount = 0;
  std::unordered_map<std::string, ShapeRef> shapes;  // SHAPE names met so far, found or not

  std::string_view str(const RTag& t) const { return std::string_view(arena.data() + t.off, t.len); }
  std::string text(const RTag& t) const { return std::string(str(t)); }
  bool is(size_t i, int32_t code, std::string_view s) const {
    return i < tags.size() && tags[i].code == code && str(tags[i]) == s;
  }
  // Numbers the source gave as numbers are answered here; texts are parsed out of line.
  int64_t asInt(const RTag& t) const {
    using rvx::dwg::TagType;
    auto type = TagType(t.type);
    if (type == TagType::Int16 || type == TagType::Int32 || type == TagType::Int64 || type == TagType::Bool) return t.i;
    return asIntOther(t);
  }
  double asDouble(const RTag& t) const {
    if (rvx::dwg::TagType(t.type) == rvx::dwg::TagType::Double) return t.d == t.d ? t.d : 0.0;
    return asDoubleOther(t);
  }
  int64_t asIntOther(const RTag& t) const;
  double asDoubleOther(const RTag& t) const;
  uint64_t asHandle(const RTag& t) const;  // 0 when not a handle
  // Next record start at or after i (a code-0 tag), bounded by end.
  size_t nextRecord(size_t i, size_t end) const {
    while (i < end && tags[i].code != 0) ++i;
    return i;
  }
  // Progress: one step per record; false when the load is to stop.
  bool tick(size_t at);
  // The same inside the streamed ENTITIES section, after `done` of its bytes.
  bool tickStream(uint64_t done);
  bool report(size_t unit);
};

// Handles as numbers: the 8 bytes are big-endian.
inline DbHandle toHandle(uint64_t v) {
  DbHandle h;
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(h.b, &v, 8);
  return h;
}
inline uint64_t fromHandle(const DbHandle& h) {
  uint64_t v;
  std::memcpy(&v, h.b, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
std::string upperName(std::string_view s);
// Copies a string into a fixed field, cut to fit and terminated.
void copyField(char* dst, size_t cap, std::string_view s);

// A fresh handle not registered yet.
DbHandle readerNewHandle(Reader& r);
// The handle a record of the file has (group 5/105), or a fresh one; remapped when taken.
DbHandle readerRecordHandle(Reader& r, uint64_t fileHandle);
// As readerRecordHandle for a record that its caller registers at once: a handle of the file
// that may be taken already is given back unsearched (unsearched set), and when registering it
// finds it taken, readerHandleTaken gives the record its new handle instead.
DbHandle readerFileHandle(Reader& r, uint64_t fileHandle, bool* unsearched);
DbHandle readerHandleTaken(Reader& r, uint64_t fileHandle);
// A handle reference of the file as stored (remaps applied).
DbHandle readerRef(Reader& r, uint64_t fileHandle);

// Xdata groups 1001.. from tag i on; returns the blob (or null) and the index past them.
MemBlob* readerXdata(Reader& r, size_t& i, size_t end);
// Reactors and extension dictionary of a 102 group at i; advances i past "}".
void readerApplication102(Reader& r, size_t& i, size_t end, MemBlob** reactors, int32_t* count, DbHandle* xdict);

// Class kinds: the number for a class DXF name, creating the CLASS record when absent.
int16_t readerClassKind(Reader& r, const char* dxfName, bool isEntity);
int16_t readerFindClassKind(Reader& r, std::string_view dxfName);

bool readerHeader(Reader& r);
bool readerClasses(Reader& r);
bool readerObjects(Reader& r);
bool readerTables(Reader& r);
bool readerBlockHeaders(Reader& r);
bool readerBlocks(Reader& r);
bool readerEntities(Reader& r);
// Appends a tag of the source (strings into the arena); false when the arena is full.
inline __attribute__((always_inline)) bool readerKeepTag(Reader& r, const rvx::dwg::Tag& t) {
  using rvx::dwg::TagType;
  RTag rt;
  rt.code = t.code;
  rt.type = uint8_t(t.type);
  rt.len = 0;
  rt.off = uint32_t(r.arena.size());
  rt.i = 0;
  bool keepText = false;
  switch (t.type) {
    case TagType::Double:
      rt.d = t.d;
      break;
    case TagType::Handle:
      rt.h = t.h;
      keepText = true;
      break;
    case TagType::String:
    case TagType::Binary:
      keepText = true;
      break;
    default:
      rt.i = t.i;
  }
  if (keepText && t.len) {
    // Offsets are 32-bit: a drawing whose texts pass 4 GB is refused.
    if (r.arena.size() + t.len > 0xFFFFFFF0u) return false;
    rt.len = t.len;
    r.arena.append(t.str, t.len);
  }
  r.tags.push_back(rt);
  return true;
}
bool readerFixups(Reader& r);
// The root dictionary with its six entries, the Standard multiline style and plot style Normal.
bool readerRootDictionary(Reader& r);
void readerHeaderDefaults(HeaderVars* v);
bool readerResolveHeaderNames(Reader& r);

// Fills one entity record from its tags and appends it to list; false on a fatal error only
// (a record that cannot be stored is skipped).
bool readerEntity(Reader& r, Rec rec, DbList* list, bool* paper);
// Layer/linetype lookups for entities (layers made when missing).
DbHandle readerLayer(Reader& r, std::string_view name);
DbHandle readerLinetype(Reader& r, std::string_view name);
DbHandle readerStyle(Reader& r, std::string_view name);
DbHandle readerBlock(Reader& r, std::string_view name);
DbHandle readerDimStyle(Reader& r, std::string_view name);
DbHandle readerAppId(Reader& r, std::string_view name);
ShapeRef readerShape(Reader& r, std::string_view name);

}  // namespace rvx::reader
