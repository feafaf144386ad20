// DWG R13 to 2018 decoder: internal declarations shared by the file-structure and object parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dwg/dwg_bits.h"
#include "platform/dwg/dwg_datastore.h"
#include "platform/dwg/dwg_r2004.h"
#include "platform/dwg/dwg_r2007.h"
#include "platform/dwg/readers.h"
#include "platform/dwg/tags.h"

namespace rvx::dwg {

enum class DwgVer : uint8_t { R13, R14, R2000, R2004, R2007, R2010, R2013, R2018 };

// A decoded tag of 16 bytes (a drawing may have tens of millions). Strings live in the
// decoder's pool; some tags are finished only when every object is known (names of referenced
// records, viewport numbers). One value per tag: off/len for texts and binary chunks, i for
// integers (and the linetype index of a FixLtypeIndex), d for reals, h for handles. A FixName
// is a text (its stored name, the fallback) whose referenced record's handle lies in the eight
// pool bytes before it (written by TagOut::name, read back by TagOut::namedHandle).
struct OTag {
  int32_t code = 0;
  TagType type = TagType::String;
  uint8_t fix = 0;  // FixNone, or what to fill in at emission
  union {
    int64_t i = 0;
    double d;
    uint64_t h;
    struct {
      uint32_t off;  // text: pool offset
      uint32_t len;
    };
  };
};
static_assert(sizeof(OTag) == 16);

enum : uint8_t {
  FixNone = 0,
  FixName,          // string = name of the referenced record; falls back to the stored text
  FixLtypeIndex,    // string = name of the i-th linetype of the LTYPE table
  FixViewportId,    // int16 = the viewport's number in its layout (1 = the sheet view)
  FixViewportStat,  // int16 = viewport status: 0 off, else its number
  FixDbColour,      // int32 420 = RGB of the colour object whose handle is i; dropped without one
  FixDropped,       // a FixDbColour whose colour object gave no RGB: left out of the stream
};

enum class Role : uint8_t { Skip, Control, Record, Entity, Object };

// What only block headers, table controls and the entities that own others (INSERT, POLYLINE)
// have, kept apart from the objects (most of which are plain entities) and reached through
// DwgObject::part.
struct RecordPart {
  // Entity chains: INSERT attributes, POLYLINE vertices, block header entities.
  uint64_t first = 0, last = 0, seqend = 0;
  uint64_t blockEnt = 0, endblkEnt = 0;  // block header: its BLOCK and ENDBLK entities
  uint32_t auxBegin = 0, auxEnd = 0;     // block header: its part of the BLOCK entity
  uint64_t extra = 0;                    // control: BLOCK model space; LTYPE: BYBLOCK
  uint64_t extra2 = 0;                   // control: BLOCK paper space; LTYPE: BYLAYER
  bool xref = false;                     // block header of an external reference
};

struct DwgObject {
  static constexpr uint32_t kNoPart = UINT32_MAX;
  uint64_t handle = 0;
  int32_t type = 0;
  Role role = Role::Skip;
  bool paperFlag = false;  // entity mode 1
  uint8_t mode = 0;        // entity mode
  bool isViewport = false;
  uint64_t owner = 0;
  uint64_t prev = 0, next = 0;
  uint32_t tagBegin = 0, tagEnd = 0;
  uint32_t nameOff = 0, nameLen = 0;  // table records: name; dictionaries: unused
  // Children: control entries, dictionary entries (into the handle pool).
  uint32_t listBegin = 0, listEnd = 0;
  uint32_t part = kNoPart;  // its RecordPart, if it has one
  uint32_t fixes = 0;       // tags of it to finish at emission (fix != FixNone)
};
static_assert(sizeof(DwgObject) <= 72, "an object is held for every one of a drawing");

struct DwgClass {
  int32_t number = 0;
  int32_t proxyFlags = 0;
  std::string app, cpp, dxf;
  bool zombie = false;
  int32_t itemId = 0;
};

// Object decoding context of one object.
struct ObjCtx {
  BitReader d;    // data stream
  BitReader hs;   // handle stream
  BitReader str;  // string stream (2007 and later)
  uint64_t handle = 0;
  int32_t type = 0;
  bool entity = false;
  // Common entity data
  uint8_t mode = 0;
  bool nolinks = false;
  int color = 256;
  int64_t trueColor = -1;  // 0xRRGGBB when the entity gives one
  double ltscale = 1;
  unsigned ltflags = 0, psflags = 0;
  bool ltByLayerR14 = true;
  int invisible = 0;
  int lweight = 29;
  uint32_t numReactors = 0;
  std::vector<uint8_t> graphics;
  uint64_t owner = 0, xdict = 0, layer = 0, ltype = 0, plotstyle = 0;
  std::vector<uint64_t> reactors;
  std::vector<OTag> eed;
  uint32_t eedFixes = 0;  // tags of eed to finish at emission
  uint64_t prev = 0, next = 0;
  uint64_t hsStart = 0;
  uint64_t dbcolor = 0;

  uint64_t ref() { return hs.H().absolute(handle); }
};

class TagOut;

// Texts of entity names and subclass markers (groups 0 and 100) met lately, so that a drawing of
// a million entities holds "AcDbEntity" once rather than a million times. An entry is used only
// while the pool still holds its text where it was put.
struct RecentTexts {
  struct Entry {
    uint32_t off = 0, len = 0;
  };
  Entry slot[64];
  // Texts that last as long as the program (literals, constant tables), known by their
  // address: the copy put for them is used again while the pool still holds it.
  struct Fixed {
    const char* text = nullptr;
    uint32_t off = 0, len = 0;
  };
  Fixed fixed[64];
  // The pool was cut back to `keep` bytes: copies put for fixed texts past that are gone.
  void poolCut(size_t keep) {
    for (Fixed& f : fixed)
      if (f.text && size_t(f.off) + f.len > keep) f.text = nullptr;
  }
};

class DwgDecoder {
 public:
  // Counts of what a tolerant read passed over.
  uint32_t skippedSections = 0, skippedPages = 0;
  DwgDecoder(const uint8_t* data, size_t size, bool tolerant = false)
      : data_(data), size_(size), tolerant_(tolerant), obj_(data), objSize_(size) {}
  // Decodes the file; false with err() on a fatal fault.
  bool run();
  TagError err() const { return err_; }
  uint64_t errPos() const { return errPos_; }

  struct Warning {
    TagError code;
    uint64_t handle, offset;
  };
  std::vector<Warning> warnings;
  // The finished stream: runs of the tag list in emission order, over the tags and their pool.
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  std::vector<OTag>& tags() { return tags_; }
  std::string pool;

 private:
  friend class ObjectDecoders;
  bool fail(TagError e, uint64_t pos) {
    err_ = e;
    errPos_ = pos;
    return false;
  }
  void warn(TagError e, uint64_t handle, uint64_t offset) { warnings.push_back({e, handle, offset}); }

  bool readFileHeader();
  bool readContainer2004();
  void findMissingRoots();
  void linkOwnedLists();
  // *trueColor, when given, gets 0xRRGGBB for a colour given as RGB, else -1.
  int cmc(BitReader& d, int64_t* trueColor = nullptr);
  int entityColor(ObjCtx& c);
  static int colourIndex(int idx, uint32_t methodRgb);
  bool readHeaderVars();
  bool skipHeader(uint64_t pos);
  bool readClasses();
  bool readObjectMap();
  void readObjects();
  void numberAnonymousBlocks();
  bool decodeObject(uint64_t handle, uint64_t offset);
  // Extended data into c.eed; false when it runs past the data.
  bool decodeEed(ObjCtx& c);
  bool decodeEedBlocks(ObjCtx& c, int firstSize);
  bool decodeCommon(ObjCtx& c);
  bool decodeSpecific(ObjCtx& c, DwgObject& obj, TagOut& o, const DwgClass* cls);
  // `name` is a literal or an entry of a constant table (see TagOut::fixed).
  void emitEntityHead(ObjCtx& c, TagOut& o, const char* name);
  // What follows the entity name.
  void emitEntityCommon(ObjCtx& c, TagOut& o);
  void emitObjectHead(ObjCtx& c, TagOut& o, const char* name, bool withOwner = true);
  bool entity(ObjCtx& c, DwgObject& obj, TagOut& o, int type, std::string_view dxfName);
  bool object(ObjCtx& c, DwgObject& obj, TagOut& o, int type, std::string_view dxfName);
  bool tableRecord(ObjCtx& c, DwgObject& obj, TagOut& o, int type);
  bool plotObject(ObjCtx& c, DwgObject& obj, TagOut& o, bool layout);  // LAYOUT or PLOTSETTINGS
  void emit();
  // At most `fixes` of them have something to finish (the count an object keeps).
  void emitTags(uint32_t begin, uint32_t end, uint32_t fixes = UINT32_MAX);
  // Tags made up during emission are appended to the tag list; this adds those not yet in a run.
  void flushMadeUp();
  void addRun(uint32_t begin, uint32_t end);
  void emitEntity(size_t idx);
  void emitBlockEntities(const DwgObject& blockHeader);
  void emitChain(uint64_t first, uint64_t last, uint64_t owner, std::vector<uint8_t>& done);
  DwgObject* find(uint64_t handle) {
    uint32_t k = slotOf(handle);
    return k == kNoSlot ? nullptr : &objs_[k];
  }
  // The block-header/control part of `o`, made when first written; read, an empty one if none.
  RecordPart& part(DwgObject& o) {
    if (o.part == DwgObject::kNoPart) {
      o.part = uint32_t(parts_.size());
      parts_.emplace_back();
    }
    return parts_[o.part];
  }
  const RecordPart& partOf(const DwgObject& o) const {
    static const RecordPart none;
    return o.part == DwgObject::kNoPart ? none : parts_[o.part];
  }
  // The place in objs_ of the object of `handle`; kNoSlot when it was not decoded.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  uint32_t slotOf(uint64_t handle) const {
    if (!sparse_) {
      uint64_t k = handle - slotBase_;
      return k < slots_.size() ? slots_[k] : kNoSlot;
    }
    return searchSlot(handle);
  }
  uint32_t searchSlot(uint64_t handle) const;
  void buildIndex();
  void groupByOwner();
  std::string_view nameOf(uint64_t handle);
  std::string_view poolStr(uint32_t off, uint32_t len) const { return std::string_view(pool.data() + off, len); }

  const uint8_t* data_;
  size_t size_;
  bool tolerant_ = false;
  // Where the objects are: the file itself up to 2000, the assembled objects section after.
  const uint8_t* obj_;
  size_t objSize_;
  DwgContainer box_;
  // The data store (2013 on), assembled from the container's maps when an entity first asks.
  const DwgDataStore* dataStore();
  DwgDataStore dataStore_;
  int8_t dataStoreRead_ = 0;  // 0 not yet, 1 read, -1 absent or unreadable
  DwgVer ver_ = DwgVer::R2000;
  char version_[7] = {};
  uint16_t codepage_ = 30;
  TagError err_ = TagError::None;
  uint64_t errPos_ = 0;
  struct Locator {
    bool present = false;
    uint32_t addr = 0, size = 0;
  } loc_[6];

  std::vector<OTag> hdr_;   // header variables
  std::vector<OTag> tags_;  // tags of all objects
  std::vector<DwgClass> classes_;
  std::vector<std::pair<uint64_t, uint64_t>> map_;
  std::vector<DwgObject> objs_;
  std::vector<RecordPart> parts_;
  // objs_ holds the decoded objects in ascending handle order. The handles of a drawing are
  // nearly dense, so a table over their range finds them; a sparse set is searched instead.
  std::vector<uint32_t> slots_;
  uint64_t slotBase_ = 0;
  bool sparse_ = false;
  // Entities by owner: each owner's entities in ascending order, a run of ownedList_.
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> ownedRange_;
  std::vector<uint32_t> ownedList_;
  std::vector<uint64_t> hpool_;
  uint32_t madeUpFrom_ = 0;  // first made-up tag not yet in a run
  std::string scratch_;
  std::vector<uint8_t> bytes_;  // an object's data read in one piece (XRECORD)
  RecentTexts recentTexts_;
  // RGB of the colour objects (DBCOLOR) that give one, for the entities that refer to them.
  std::unordered_map<uint64_t, uint32_t> dbColours_;

  // Handles from the header variables.
  uint64_t ctl_[9] = {};  // BLOCK, LAYER, STYLE, LTYPE, VIEW, UCS, VPORT, APPID, DIMSTYLE
  uint64_t rootDict_ = 0, msBlock_ = 0, psBlock_ = 0;
};

}  // namespace rvx::dwg
