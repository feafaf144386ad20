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
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "platform/dwg/tags.h"

namespace rvx::reader {

// One tag the reader reads: a tag a DWG source holds, taken where it stands (or copied as it
// is), or one kept from a DXF source, in the same 16-byte form. Texts lie at off/len from the
// reader's text base (the DWG source's pool, or the reader's arena). A handle kept from a DXF
// keeps its text as written (spare kTextHandle), its value in the 8 bytes before the text.
using RTag = rvx::dwg::HeldTag;
inline constexpr uint8_t kTextHandle = 0x80;

// The tags being read: the reader's own list, or (while a DWG's entities are filled) the
// tags its source holds.
struct TagList {
  const RTag* items = nullptr;
  size_t count = 0;
  const RTag& operator[](size_t i) const { return items[i]; }
  size_t size() const { return count; }
  const RTag* begin() const { return items; }
  const RTag* end() const { return items + count; }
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
  void append(const char* p, size_t n) { std::memcpy(extend(n), p, n); }
  // n more bytes at the end, for the caller to fill.
  char* extend(size_t n) {
    if (capacity_ - size_ < n) grow(std::max(capacity_ * 2, size_ + n + 4096));
    char* at = bytes_.get() + size_;
    size_ += n;
    return at;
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

// The work records of the load steps, one set per step (a step that nests another keeps its own
// record alive across the call). Records run to kilobytes, too big for the stack, and belong to
// one load so that two drawings never share one.
struct ReaderWork {
  // addObject (reader_fixups.cpp)
  ObjectHeader addObjectH;
  ObjectRecord addObjectO;
  // dictGet (reader_fixups.cpp)
  ObjectHeader dictGetH;
  ObjectRecord dictGetO;
  // dictPut (reader_fixups.cpp)
  ObjectHeader dictPutH;
  ObjectRecord dictPutO;
  // subDictionary (reader_fixups.cpp)
  ObjectHeader subDictionaryOh;
  ObjectRecord subDictionaryO;
  ObjectHeader subDictionaryRh;
  ObjectRecord subDictionaryRo;
  // pruneDictionaries (reader_fixups.cpp)
  ObjectHeader pruneDictionariesH;
  ObjectRecord pruneDictionariesO;
  // ensureLayouts (reader_fixups.cpp)
  ObjectHeader ensureLayoutsH;
  ObjectRecord ensureLayoutsO;
  ObjectRecord ensureLayoutsLr;
  ObjectHeader ensureLayoutsLh;
  BlockHeader ensureLayoutsB;
  // completeBlocks (reader_fixups.cpp)
  BlockHeader completeBlocksB;
  EntityHeader completeBlocksEh;
  EntityRecord completeBlocksEr;
  // readerRootDictionary (reader_fixups.cpp)
  ObjectRecord readerRootDictionaryMs;
  ObjectRecord readerRootDictionaryPh;
  // resolveDimStyleBlocks (reader_fixups.cpp)
  DimStyleRecord resolveDimStyleBlocksDs;
  // addAppIds (reader_tables.cpp)
  AppIdRecord addAppIdsA;
  // addLinetypes (reader_tables.cpp)
  LinetypeRecord addLinetypesL;
  // addLayers (reader_tables.cpp)
  LayerRecord addLayersL;
  // addStyles (reader_tables.cpp)
  StyleRecord addStylesS;
  // addViews (reader_tables.cpp)
  ViewTableRecord addViewsV;
  // addUcs (reader_tables.cpp)
  UcsRecord addUcsU;
  // addVports (reader_tables.cpp)
  VportRecord addVportsV;
  // addDimStyles (reader_tables.cpp)
  DimStyleRecord addDimStylesS;
  // readerAppId (reader_tables.cpp)
  AppIdRecord readerAppIdA;
  // readerLayer (reader_tables.cpp)
  LayerRecord readerLayerL;
  // readerClassKind (reader_common.cpp)
  ClassRecord readerClassKindC;
  // readerClasses (reader_common.cpp)
  ClassRecord readerClassesC;
  // readerBlockHeaders (reader_blocks.cpp)
  BlockHeader readerBlockHeadersHdr;
  // readerBlocks (reader_blocks.cpp)
  BlockHeader readerBlocksHdr;
  EntityHeader readerBlocksEh;
  EntityRecord readerBlocksEr;
  // readerObjects (reader_objects.cpp)
  ObjectHeader readerObjectsH;
  ObjectRecord readerObjectsO;
  Resbuf readerObjectsRb;
  // readerXdata (reader_common.cpp)
  XdataItem readerXdataItem;
  // readerEntity (reader_entities.cpp): the record being filled, live while it owns blobs
  EntityHeader readerEntityH;
  EntityRecord readerEntityE;
  bool readerEntityLive = false;
  // readObject (reader_objects.cpp): the same for an object
  ObjectHeader readObjectH;
  ObjectRecord readObjectO;
  bool readObjectLive = false;
};

struct Reader {
  DrawingDb* db = nullptr;
  std::unique_ptr<ReaderWork> work = std::make_unique<ReaderWork>();
  TagList tags;           // what the fill steps read
  std::vector<RTag> own;  // the tags kept (tags shows them unless a DWG's entities are filled)
  TagArena arena;
  // A DWG source whose tags are read in place: its pool is the text base of every tag, and it
  // lives as long as the reader.
  std::unique_ptr<rvx::dwg::TagSource> heldSource;
  rvx::dwg::HeldTags held;
  uint64_t heldTotal = 0;  // tags it gives in all
  uint64_t heldSize = 0;   // the size of its input
  // Its position after `given` tags, as the source itself tells it.
  uint64_t heldPosition(uint64_t given) const {
    return heldTotal == 0 ? heldSize : uint64_t(double(heldSize) * double(given) / double(heldTotal));
  }
  // Texts of held handles, made when asked for: chunks that never move, so that a text stays
  // valid for the whole load.
  mutable std::vector<std::unique_ptr<char[]>> handleTexts;
  mutable size_t handleTextsUsed = 0;
  void showOwn() {
    tags = TagList{own.data(), own.size()};
    textBase = held.pool ? held.pool : arena.data();
  }
  Range sections[SEC_COUNT];
  // Further ENTITIES sections of a damaged file, in file order: their records are read too.
  std::vector<Range> moreEntities;
  bool hasHandles = true;  // false for R12 files written with $HANDLING 0
  bool dwg = false;
  // The source hands the ENTITIES section out again itself when asked to go back to it (a
  // DWG's decoded tags, the DWG kit's copy held in memory): it is the second pass's source.
  bool rewindable = false;
  int version = 4;
  // A DXF without $ACADVER (often one ENTITIES section written by a library): read as R12, but
  // entities of later kinds it holds are still taken by their names.
  bool versionUnstated = false;
  uint64_t highest = 0;   // highest handle met in the file
  uint64_t handSeed = 0;  // $HANDSEED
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
  size_t streamAt = 0;       // index in tags of the streamed section's (empty) range
  uint64_t streamBytes = 0;  // its size in the file
  bool streamEnded = false;  // the first pass met the tag that ends it
  // The file as the first pass found it (size, change time, identity); the second pass reads
  // only the file that the first pass read.
  struct FileStamp {
    uint64_t size = 0, device = 0, inode = 0;
    int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp fileStamp;
  const char* fileName = nullptr;
  size_t streamUnits = 0;  // its share of the progress, in tags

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
  std::vector<DbHandle> blocksFromRecords;              // BLOCK_RECORD handles in table order
  std::unordered_map<std::string, int16_t> classKinds;  // upper-case DXF name -> kind
  int classCount = 0;
  std::unordered_map<std::string, ShapeRef> shapes;  // SHAPE names met so far, found or not

  // Where the texts of the tags shown lie: the held source's pool, or the arena as it stood
  // when the tags were last shown (the arena moves only while tags are kept).
  const char* textBase = nullptr;
  // The text of a tag: empty for numbers; a handle's as written (DXF) or as the DWG source
  // writes it.
  std::string_view str(const RTag& t) const {
    if (__builtin_expect(t.type == rvx::dwg::TagType::String, 1)) return std::string_view(textBase + t.off, t.len);
    return strOther(t);
  }
  std::string_view strOther(const RTag& t) const;
  std::string_view handleText(const RTag& t) const;
  // A handle tag's value.
  uint64_t handleValue(const RTag& t) const {
    if (t.spare != kTextHandle) return t.h;
    uint64_t v;
    std::memcpy(&v, arena.data() + t.off - 8, 8);
    return v;
  }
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
// What the file of a load read from its descriptor is now.
Reader::FileStamp readerFileStamp(int fd);
// Between the passes over a file: the tests' hook, if any.
void readerBetweenPasses(const Reader& r);
// Fails the load because its file changed while it was read (error code set); false.
bool readerFileChanged();
// Appends a tag of the source (strings into the arena); false when the arena is full.
inline __attribute__((always_inline)) bool readerKeepTag(Reader& r, const rvx::dwg::Tag& t) {
  using rvx::dwg::TagType;
  RTag rt;
  rt.code = t.code;
  rt.type = t.type;
  rt.spare = 0;
  switch (t.type) {
    case TagType::Double:
      rt.d = t.d;
      break;
    case TagType::Handle: {
      // Offsets are 32-bit: a drawing whose texts pass 4 GB is refused.
      if (r.arena.size() + t.len + 8 > 0xFFFFFFF0u) return false;
      rt.spare = kTextHandle;
      char* at = r.arena.extend(8 + size_t(t.len));
      std::memcpy(at, &t.h, 8);
      if (t.len) std::memcpy(at + 8, t.str, t.len);
      rt.off = uint32_t(r.arena.size() - t.len);
      rt.len = t.len;
      break;
    }
    case TagType::String:
    case TagType::Binary:
      if (r.arena.size() + t.len > 0xFFFFFFF0u) return false;
      rt.off = uint32_t(r.arena.size());
      rt.len = t.len;
      if (t.len) r.arena.append(t.str, t.len);
      break;
    default:
      rt.i = t.i;
  }
  r.own.push_back(rt);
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
