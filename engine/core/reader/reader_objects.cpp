// OBJECTS section: dictionaries, multiline styles, groups and the class-based objects.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/reader/reader_common.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/xdata.h"
#include "engine/core/error_codes.h"

namespace rvx::reader {
namespace {

// Reads up to n components of a point whose x is the tag at k; component j must sit in the very
// next tag under code base + 10 * j, so 210 is followed by 220 and 230. A component that is absent
// leaves p[j] as it was. k ends on the last tag used, not behind it, because the caller's loop
// does the final step.
void pt(Reader& r, size_t& k, size_t e, double* p, int n) {
  int base = r.tags[k].code;
  p[0] = r.asDouble(r.tags[k]);
  for (int j = 1; j < n; ++j)
    if (k + 1 < e && r.tags[k + 1].code == base + 10 * j) p[j] = r.asDouble(r.tags[++k]);
}

struct HandleList {
  std::vector<DbHandle> v;
  // Writes the collected handles to a new blob that the caller then owns. An empty list gives null
  // instead of an empty blob, and a blob that cannot be opened for writing is returned without
  // content.
  MemBlob* blob() const {
    if (v.empty()) return nullptr;
    MemBlob* b = blobCreate(1024);
    BlobStream* s = b ? blobOpenWrite(b) : nullptr;
    if (!s) return b;
    for (const DbHandle& h : v) blobWriteHandle(s, &h);
    blobCloseWrite(s);
    return b;
  }
};

// Objects read a point's z right behind its x as well as behind its y.
struct ObjectCursor : GroupCursor {
  // The qualified name is needed, since this member hides the free function of the same name.
  void pt(double* p, int n) { rvx::reader::pt(r, k, e, p, n); }
};

// The groups of the class-based objects kept as they come, class by class.
using P = ObjPlotSettings;
// Serves two classes: PLOTSETTINGS through kPlainClasses, and the leading part of a LAYOUT.
constexpr auto kPlotFields = fieldTable<P>(
    READER_FIELD(P, 1, pageName), READER_FIELD(P, 2, printer), READER_FIELD(P, 4, paperSize),
    READER_FIELD(P, 6, plotView), READER_FIELD(P, 7, styleSheet), READER_FIELD(P, 40, margins[0]),
    READER_FIELD(P, 41, margins[1]), READER_FIELD(P, 42, margins[2]), READER_FIELD(P, 43, margins[3]),
    READER_FIELD(P, 44, paper[0]), READER_FIELD(P, 45, paper[1]), READER_FIELD(P, 46, origin[0]),
    READER_FIELD(P, 47, origin[1]), READER_FIELD(P, 48, windowMin[0]), READER_FIELD(P, 49, windowMin[1]),
    READER_FIELD(P, 140, windowMax[0]), READER_FIELD(P, 141, windowMax[1]), READER_FIELD(P, 142, scaleNumerator),
    READER_FIELD(P, 143, scaleDenominator), READER_FIELD(P, 147, scaleFactor),
    READER_FIELD(P, 148, paperImageOrigin[0]), READER_FIELD(P, 149, paperImageOrigin[1]), READER_FIELD(P, 70, flags),
    READER_FIELD(P, 72, paperUnits), READER_FIELD(P, 73, rotation), READER_FIELD(P, 74, plotType),
    READER_FIELD(P, 75, standardScale), READER_FIELD(P, 76, shadeMode));
// The AcDbLayout part of a LAYOUT (the part before it is its plot settings).
using L = ObjLayout;
// Codes 1, 70 and 76 also occur in kPlotFields with other targets, so the two tables cannot be
// merged; the current subclass marker decides which one applies.
constexpr auto kLayoutFields = fieldTable<L>(
    READER_FIELD(L, 1, name), READER_FIELD(L, 70, flags), READER_FIELD(L, 71, tabOrder), READER_FIELD(L, 10, limMin),
    READER_FIELD(L, 11, limMax), READER_FIELD(L, 12, insBase), READER_FIELD(L, 14, extMin), READER_FIELD(L, 15, extMax),
    READER_FIELD(L, 146, elevation), READER_FIELD(L, 13, ucsOrigin), READER_FIELD(L, 16, ucsXAxis),
    READER_FIELD(L, 17, ucsYAxis), READER_FIELD(L, 76, orthoType), READER_FIELD(L, 330, blockRecord),
    READER_FIELD(L, 331, lastViewport), READER_FIELD(L, 345, ucs), READER_FIELD(L, 346, baseUcs));
// Entry names (3) and entry handles (350, 360) are absent here because they repeat and must be
// paired, which readObjectRecord does before it turns to this table.
constexpr auto kDictionaryFields =
    fieldTable<ObjDictionary>(READER_FIELD(ObjDictionary, 280, cloning), READER_FIELD(ObjDictionary, 281, hardOwner),
                              READER_FIELD(ObjDictionary, 340, defaultEntry));
// Codes 49, 62 and 6 are left out on purpose: they repeat per element, and the meaning of 62
// depends on where it stands.
constexpr auto kMlineStyleFields =
    fieldTable<ObjMlineStyle>(READER_FIELD(ObjMlineStyle, 2, name), READER_FIELD(ObjMlineStyle, 3, description),
                              READER_FIELD(ObjMlineStyle, 70, flags), READER_ANGLE(ObjMlineStyle, 51, startAngle),
                              READER_ANGLE(ObjMlineStyle, 52, endAngle));
// The member handles (340) repeat, so they are gathered in a list instead of being a field here.
constexpr auto kGroupFields =
    fieldTable<ObjGroup>(READER_FIELD(ObjGroup, 300, description), READER_FIELD(ObjGroup, 70, unnamed),
                         READER_FIELD(ObjGroup, 71, selectable));
constexpr auto kDictionaryVarFields =
    fieldTable<ObjDictionaryVar>(READER_FIELD(ObjDictionaryVar, 280, schema), READER_FIELD(ObjDictionaryVar, 1, value));
constexpr auto kImageDefFields =
    fieldTable<ObjImageDef>(READER_FIELD(ObjImageDef, 90, classVersion), READER_FIELD(ObjImageDef, 1, fileName),
                            READER_FIELD(ObjImageDef, 10, size), READER_FIELD(ObjImageDef, 11, pixelSize),
                            READER_FIELD(ObjImageDef, 280, loaded), READER_FIELD(ObjImageDef, 281, resolutionUnits));
constexpr auto kRasterVariablesFields = fieldTable<ObjRasterVariables>(
    READER_FIELD(ObjRasterVariables, 90, classVersion), READER_FIELD(ObjRasterVariables, 70, frame),
    READER_FIELD(ObjRasterVariables, 71, quality), READER_FIELD(ObjRasterVariables, 72, units));
constexpr auto kWipeoutVariablesFields = fieldTable<ObjSmall>(READER_FIELD(ObjSmall, 70, frame));
constexpr auto kDimAssocFields =
    fieldTable<ObjDimAssoc>(READER_FIELD(ObjDimAssoc, 330, dimension), READER_FIELD(ObjDimAssoc, 90, associativity),
                            READER_FIELD(ObjDimAssoc, 70, transSpace), READER_FIELD(ObjDimAssoc, 71, rotatedType));
// The classes whose groups are all kept as they come: each reads its table into its member of
// the record (all of them start where the record does).
struct PlainClass {
  // The record type is erased here: rows are applied to the start of the ObjectRecord, so a class
  // whose member began elsewhere in the record could not be listed.
  ObjectClass cls;
  const Field* rows;
  size_t count;
};
template <class R, size_t N>
constexpr PlainClass plainClass(ObjectClass cls, const FieldTable<R, N>& fields) {
  // Keeps a pointer into the table, not a copy, so the table must have static storage, as the
  // constexpr tables above do.
  return PlainClass{cls, fields.rows.data(), N};
}
constexpr PlainClass kPlainClasses[] = {plainClass(OBJC_DICTIONARYVAR, kDictionaryVarFields),
                                        plainClass(OBJC_IMAGEDEF, kImageDefFields),
                                        plainClass(OBJC_RASTERVARIABLES, kRasterVariablesFields),
                                        plainClass(OBJC_WIPEOUTVARIABLES, kWipeoutVariablesFields),
                                        plainClass(OBJC_DIMASSOC, kDimAssocFields),
                                        plainClass(OBJC_PLOTSETTINGS, kPlotFields)};
static_assert(codesUnique(kPlotFields) && codesUnique(kLayoutFields) && codesUnique(kMlineStyleFields));

// Kind of an object name; 0 when it is not stored.
int16_t objectKind(Reader& r, std::string_view name) {
  if (name == "DICTIONARY") return OBJ_DICTIONARY;
  if (name == "MLINESTYLE") return OBJ_MLINESTYLE;
  if (name == "GROUP") return OBJ_GROUP;
  if (name == "ACAD_PROXY_OBJECT") return 499;
  // A string_view need not end in a null character, so the name is copied before it is passed as a
  // C string.
  std::string n(name);
  return readerClassKind(r, n.c_str(), false);
}

// Closes and frees a blob being written unless it was handed over.
struct WriteGuard {
  // These are references to the caller's own pointers, so setting a pointer to null there disarms
  // the guard. The stream is closed before its blob is destroyed.
  BlobStream*& s;
  MemBlob*& b;
  ~WriteGuard() {
    if (s) blobCloseWrite(s);
    if (b) blobDestroy(b);
  }
};

// A tag's value read as a real or an integer when it is asked for.
struct LazyReal {
  // Bound to the tag itself and not to the index, so the value stays that of the group's first tag
  // even after k has moved on to a y or z.
  const Reader& r;
  const RTag& t;
  operator double() const { return r.asDouble(t); }
};
struct LazyInt {
  const Reader& r;
  const RTag& t;
  operator int64_t() const { return r.asInt(t); }
};

// Reads the record in tags [b, e), where b is the object's name. The loop sorts each tag into the
// header, a field or a temporary list; afterwards the lists become blobs owned by the record, and
// the record is added to the drawing. True means that reading can go on, even if this object was
// skipped.
bool readObjectRecord(Reader& r, size_t b, size_t e, bool first) {
  std::string_view name = r.str(r.tags[b]);
  int16_t kind = objectKind(r, name);
  if (!kind) return true;
  // Header and record live in the shared work area, not on the stack, so that readObject's cleanup
  // can still reach their blobs when the fill is abandoned midway.
  ObjectHeader& h = r.work->readObjectH;
  ObjectRecord& o = r.work->readObjectO;
  h.kind = kind;
  std::memset(&o, 0, sizeof o);
  dbInitObjectRecord(r.db, &h, &o);
  // Raised only once the record is initialised, so the cleanup cannot act on pointers left from
  // the previous object.
  r.work->readObjectLive = true;
  ObjectClass cls = dbObjectClass(r.db, kind);
  uint64_t fileHandle = 0;
  bool ownerSeen = false;
  std::string subclass;
  BlobStream* dict = nullptr;
  MemBlob* dictBlob = nullptr;
  DictEntry entry;
  bool entryName = false;
  HandleList list1, list2;
  std::vector<double> pts, reals;
  int elem = -1;
  std::vector<uint8_t> elems;  // MLINESTYLE: 16 bytes each
  BlobStream* xrec = nullptr;
  MemBlob* xrecBlob = nullptr;
  WriteGuard dictGuard{dict, dictBlob}, xrecGuard{xrec, xrecBlob};
  Resbuf& rb = r.work->readerObjectsRb;
  int spatialStage = 0;
  size_t k = b + 1;
  while (k < e) {
    const RTag& t = r.tags[k];
    int c = t.code;
    // An opening brace marks an application group. The helper moves k past it, hence no step here;
    // a 102 without the brace goes on to the class switch.
    if (c == 102 && r.str(t).size() && r.str(t)[0] == '{') {
      readerApplication102(r, k, e, &h.reactors, &h.reactorCount, &h.xdict);
      continue;
    }
    // The helper consumes the whole run of extended data and moves k. If a second run turns up,
    // the earlier blob is destroyed first, so the last one is kept and none leaks.
    if (c >= 1000) {
      if (h.xdata) blobDestroy(h.xdata);
      h.xdata = readerXdata(r, k, e);
      continue;
    }
    if (c == 100) {
      subclass = r.text(t);
      ++k;
      continue;
    }
    // Codes 5 and 330 name the object's own handle and owner only ahead of the first subclass
    // marker. Behind it they are class data, as in SORTENTS, where both occur, and must not
    // overwrite the header.
    if (c == 5 && !ownerSeen && fileHandle == 0 && subclass.empty()) {
      fileHandle = r.asHandle(t);
      ++k;
      continue;
    }
    if (c == 330 && !ownerSeen && subclass.empty()) {
      h.owner = readerRef(r, r.asHandle(t));
      ownerSeen = true;
      ++k;
      continue;
    }
    // The group's value as a number, worked out only where a group uses it: most groups of
    // objects are names and handles, whose text need not be read as numbers.
    const LazyReal d{r, t};
    const LazyInt iv{r, t};
    ObjectCursor cur{{r, k, e}};
    switch (cls) {
      case OBJC_DICTIONARY:
      case OBJC_DICTWDFLT:
        // A name waits in entry until a 350 or 360 supplies its handle. The flag is then cleared,
        // so a second handle without a new name adds nothing, and a name followed by another name
        // is replaced.
        if (c == 3) {
          std::memset(&entry, 0, sizeof entry);
          copyField(entry.name, sizeof entry.name, r.str(t));
          entryName = true;
        } else if ((c == 350 || c == 360) && entryName) {
          entry.handle = readerRef(r, r.asHandle(t));
          entryName = false;
          // The blob is made with the first complete entry, so an empty dictionary keeps a null
          // blob. The count rises only after a successful write and so matches what the blob
          // holds.
          if (!dictBlob) {
            dictBlob = blobCreate(2048);
            dict = dictBlob ? blobOpenWrite(dictBlob) : nullptr;
          }
          if (dict && xdWriteDictEntry(dict, &entry)) ++o.dictionary.count;
        } else {
          readerField(cur, kDictionaryFields, o.dictionary);
        }
        break;
      case OBJC_MLINESTYLE:
        if (readerField(cur, kMlineStyleFields, o.mlineStyle)) break;
        // Before the first 49 a colour belongs to the fill; from then on it belongs to the element
        // most recently opened.
        if (c == 62 && elem < 0)
          o.mlineStyle.fillColour = int16_t(iv);
        else if (c == 49 && elems.size() < 16 * 255) {
          ++elem;
          elems.resize(elems.size() + 16, 0);
          const double offset = d;
          // Element layout: colour in bytes 0-1, linetype in 2-3, zeros in 4-7, offset in 8-15.
          // Element 2 thus starts at byte 32 and has its offset at 40. memcpy avoids any alignment
          // demand on the byte vector.
          std::memcpy(&elems[elem * 16 + 8], &offset, 8);
          // Defaults that remain when the element has no 62 or 6 of its own.
          int16_t colour = 256, lt = 32767;
          std::memcpy(&elems[elem * 16], &colour, 2);
          std::memcpy(&elems[elem * 16 + 2], &lt, 2);
        } else if (c == 62 && elem >= 0) {
          int16_t colour = int16_t(iv);
          std::memcpy(&elems[elem * 16], &colour, 2);
        } else if (c == 6 && elem >= 0) {
          std::string u = upperName(r.str(t));
          // The linetype is stored as its position in linetypeOrder, so a name found at index 3
          // gives 3. An unknown name keeps 32767, and the comparison needs linetypeOrder to hold
          // upper-case names.
          int16_t lt = u == "BYBLOCK" ? 32766 : 32767;
          for (size_t n = 0; n < r.linetypeOrder.size(); ++n)
            if (r.linetypeOrder[n] == u) lt = int16_t(n);
          std::memcpy(&elems[elem * 16 + 2], &lt, 2);
        }
        break;
      case OBJC_GROUP:
        if (c == 340)
          list1.v.push_back(readerRef(r, r.asHandle(t)));
        else
          readerField(cur, kGroupFields, o.group);
        break;
      case OBJC_XRECORD:
        // A 280 is the cloning flag only until the data stream is open. In the sequence 280, 1,
        // 280 the first sets the flag and the last is stored as data.
        if (c == 280 && !xrec) {
          o.xrecord.cloning = int16_t(iv);
          break;
        }
        std::memset(&rb, 0, 8);
        rb.code = int16_t(c);
        // The value's form follows the type of the tag, not its code.
        switch (rvx::dwg::TagType(t.type)) {
          case rvx::dwg::TagType::Double:
            rb.v.real = d;
            break;
          case rvx::dwg::TagType::Int16:
          case rvx::dwg::TagType::Bool:
            rb.v.i16 = int16_t(iv);
            break;
          case rvx::dwg::TagType::Int32:
            rb.v.i32 = int32_t(iv);
            break;
          case rvx::dwg::TagType::Handle:
            rb.v.handle = toHandle(r.handleValue(t));
            break;
          case rvx::dwg::TagType::Binary: {
            std::string_view bytes = r.str(t);
            // Longer binary data is cut to 255 bytes; binaryLength tells how many are valid.
            size_t n = bytes.size() < 255 ? bytes.size() : 255;
            std::memcpy(rb.v.bytes, bytes.data(), n);
            rb.binaryLength = int16_t(n);
            break;
          }
          default:
            copyField(rb.v.text, 256, r.str(t));
            break;
        }
        // Point codes are folded into one entry: 11, 21, 31 become a single item with code 11. y
        // and z are zeroed first because rb is reused between groups and either may be absent.
        if ((c >= 10 && c <= 18) || (c >= 110 && c <= 112) || (c >= 1010 && c <= 1013)) {
          rb.v.point[1] = rb.v.point[2] = 0;
          rb.v.point[0] = d;
          if (k + 1 < e && r.tags[k + 1].code == c + 10) rb.v.point[1] = r.asDouble(r.tags[++k]);
          if (k + 1 < e && r.tags[k + 1].code == c + 20) rb.v.point[2] = r.asDouble(r.tags[++k]);
        }
        if (!xrecBlob) {
          xrecBlob = blobCreate(2048);
          xrec = xrecBlob ? blobOpenWrite(xrecBlob) : nullptr;
        }
        if (xrec && xdWriteResbuf(xrec, &rb)) ++o.xrecord.count;
        break;
      case OBJC_SORTENTS:
        // Entities (331) and sort handles (5) go to separate lists in file order and end up in two
        // blobs.
        if (c == 330)
          o.sortents.block = readerRef(r, r.asHandle(t));
        else if (c == 331)
          list1.v.push_back(readerRef(r, r.asHandle(t)));
        else if (c == 5)
          list2.v.push_back(readerRef(r, r.asHandle(t)));
        break;
      case OBJC_SPATIAL_FILTER:
        if (c == 10) {
          double p[2] = {d, 0};
          if (k + 1 < e && r.tags[k + 1].code == 20) p[1] = r.asDouble(r.tags[++k]);
          // Caps the boundary at one million points; further ones are still consumed but dropped.
          if (pts.size() < 2 * 1000000) {
            pts.push_back(p[0]);
            pts.push_back(p[1]);
          }
        } else if (c == 210)
          pt(r, k, e, o.spatialFilter.normal, 3);
        else if (c == 11)
          pt(r, k, e, o.spatialFilter.origin, 3);
        else if (c == 71)
          o.spatialFilter.displayBoundary = int16_t(iv);
        else if (c == 72) {
          o.spatialFilter.frontClip = int16_t(iv);
          spatialStage = 1;
        } else if (c == 73) {
          o.spatialFilter.backClip = int16_t(iv);
          spatialStage = 2;
        } else if (c == 40 && spatialStage == 1 && o.spatialFilter.frontClip)
          o.spatialFilter.frontDistance = d;
        else if (c == 41)
          o.spatialFilter.backDistance = d;
        else if (c == 40 && spatialStage == 2 && reals.size() < 24)
          reals.push_back(d);
        break;
      case OBJC_IMAGEDEF_REACTOR:
        if (c == 90)
          o.imageDefReactor.classVersion = int32_t(iv);
        else if (c == 330)
          list1.v.push_back(readerRef(r, r.asHandle(t)));
        break;
      case OBJC_LAYOUT:
        // Until the AcDbLayout marker is met, the groups describe the embedded plot settings.
        if (subclass != "AcDbLayout")
          readerField(cur, kPlotFields, o.layout.plot);
        else
          readerField(cur, kLayoutFields, o.layout);
        break;
      case OBJC_WORDS:
      case OBJC_INDEX:
      case OBJC_OTHER:
        // For these classes just the handles are kept, in file order and without the codes they
        // came under.
        if (c >= 330 && c <= 369) list1.v.push_back(readerRef(r, r.asHandle(t)));
        break;
      default:
        // At most one entry matches; a class without a table ignores its groups.
        for (const PlainClass& p : kPlainClasses)
          if (p.cls == cls) readerField(cur, p.rows, p.count, &o);
        break;
    }
    // k stands on the last tag consumed, possibly a z, so one step reaches the next group.
    ++k;
  }
  // The streams are closed before their blobs change hands, and set to null so that the guards do
  // not close them again.
  if (dict) blobCloseWrite(dict);
  if (xrec) blobCloseWrite(xrec);
  dict = xrec = nullptr;
  switch (cls) {
    case OBJC_DICTIONARY:
    case OBJC_DICTWDFLT:
      o.dictionary.entries = dictBlob;
      // The record owns the blob now; without this the guard would destroy it on return.
      dictBlob = nullptr;
      break;
    case OBJC_XRECORD:
      o.xrecord.data = xrecBlob;
      xrecBlob = nullptr;
      break;
    case OBJC_GROUP:
      o.group.count = int32_t(list1.v.size());
      o.group.members = list1.blob();
      break;
    case OBJC_SORTENTS:
      o.sortents.count = int32_t(list1.v.size());
      o.sortents.entities = list1.blob();
      o.sortents.sortHandles = list2.blob();
      break;
    case OBJC_IMAGEDEF_REACTOR:
      o.imageDefReactor.reactors = list1.blob();
      break;
    case OBJC_WORDS:
      o.words.count = int32_t(list1.v.size());
      o.words.blob = list1.blob();
      break;
    case OBJC_INDEX:
      o.index.count = int32_t(list1.v.size());
      o.index.blob1 = list1.blob();
      break;
    case OBJC_OTHER:
      o.other.count = int32_t(list1.v.size());
      o.other.blob1 = list1.blob();
      break;
    case OBJC_MLINESTYLE:
      if (!elems.empty()) {
        // Fits in a byte because the loop stops at 255 elements.
        o.mlineStyle.elementCount = uint8_t(elems.size() / 16);
        o.mlineStyle.elements = blobCreate(256);
        BlobStream* s = o.mlineStyle.elements ? blobOpenWrite(o.mlineStyle.elements) : nullptr;
        if (s) {
          blobWrite(s, elems.data(), int32_t(elems.size()));
          blobCloseWrite(s);
        }
      } else {
        o.mlineStyle.elementCount = 0;
      }
      break;
    case OBJC_SPATIAL_FILTER: {
      // pts is flat, with two doubles per point.
      o.spatialFilter.pointCount = int32_t(pts.size() / 2);
      if (!pts.empty()) {
        o.spatialFilter.points = blobCreate(1024);
        BlobStream* s = o.spatialFilter.points ? blobOpenWrite(o.spatialFilter.points) : nullptr;
        if (s) {
          for (double v : pts) blobWriteDouble(s, v);
          blobCloseWrite(s);
        }
      }
      // Values 0-11 go to inverseBlock and 12-23 to clipTransform, so value 13 lands in
      // clipTransform[1]. With fewer values the remaining places are left untouched.
      for (size_t n = 0; n < reals.size(); ++n)
        (n < 12 ? o.spatialFilter.inverseBlock[n] : o.spatialFilter.clipTransform[n - 12]) = reals[n];
      break;
    }
    default:
      break;
  }
  // fileHandle is still 0 here if the record gave no handle of its own.
  h.handle = readerRecordHandle(r, fileHandle);
  if (first && kind != OBJ_DICTIONARY) return true;  // never reached: checked by the caller
  // The blobs now belong to the drawing, or are freed here.
  r.work->readObjectLive = false;
  if (!dbAddObject(r.db, &h, &o)) {
    dbFreeObjectBlobs(r.db, &h, &o);
    return gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE ||
           gEngine->errorCode == ENG_ERR_NULL_HANDLE;  // a bad handle loses the record only
  }
  if (first) r.rootDict = h.handle;
  // Keyed by upper-case name, so lookups must fold case the same way. Unnamed styles are not
  // entered.
  if (cls == OBJC_MLINESTYLE && o.mlineStyle.name[0]) r.mlineStyles.emplace(upperName(o.mlineStyle.name), h.handle);
  return true;
}

// Runs readObjectRecord under the shared guard, handing it the live flag and a cleanup that frees
// the blobs hanging on the work area's header and record.
bool readObject(Reader& r, size_t b, size_t e, bool first) {
  ReaderWork& w = *r.work;
  return readerGuardedFill(
      w.readObjectLive, [&] { return readObjectRecord(r, b, e, first); },
      [&] { dbFreeObjectBlobs(r.db, &w.readObjectH, &w.readObjectO); });
}

}  // namespace

// Walks the OBJECTS section record by record, making sure that a root dictionary is the first
// object stored. False stops the reading: a refused tick, a root that cannot be added, or a failed
// record.
bool readerObjects(Reader& r) {
  const Range& sec = r.sections[SEC_OBJECTS];
  bool first = true;
  if (sec.present) {
    size_t i = r.nextRecord(sec.begin, sec.end);
    // The first object must be the root dictionary.
    if (i < sec.end && r.str(r.tags[i]) != "DICTIONARY") first = false;
    for (; i < sec.end;) {
      // The start of the next record is the exclusive end of this one.
      size_t e = r.nextRecord(i + 1, sec.end);
      if (!r.tick(i)) return false;
      // The empty list makes this happen just once: after the add the count is no longer 0. Coming
      // before readObject, it keeps the file's own first object from taking the root's place.
      if (!first && dbListCount(r.db->objects) == 0) {
        // Make a root dictionary before anything else.
        ObjectHeader& h = r.work->readerObjectsH;
        ObjectRecord& o = r.work->readerObjectsO;
        h.kind = OBJ_DICTIONARY;
        dbInitObjectRecord(r.db, &h, &o);
        h.handle = readerNewHandle(r);
        if (!dbAddObject(r.db, &h, &o)) return false;
        r.rootDict = h.handle;
      }
      // The root role is offered only while no object is stored, so later dictionaries never
      // replace rootDict here.
      if (!readObject(r, i, e, first && dbListCount(r.db->objects) == 0)) return false;
      i = e;
    }
  }
  // Runs even when the section is absent or empty, and its result decides that of the whole step.
  return readerRootDictionary(r);
}

}  // namespace rvx::reader
