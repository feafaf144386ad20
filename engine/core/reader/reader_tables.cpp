// TABLES section: the nine symbol tables, with the records every drawing must hold and the
// order rules (layer "0" first; Continuous first, ByBlock and ByLayer last).
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/reader/reader_common.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/text/text_style.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace rvx::reader {
namespace {

// Holds the common groups of one record until applyCommon hands them over. The two blobs belong to
// this struct while the record is being read; once applyCommon has copied the pointers they belong
// to the record, and freeing them here as well would free them twice.
struct Common {
  uint64_t handle = 0;
  DbHandle owner{}, xdict{};
  MemBlob* xdata = nullptr;
  MemBlob* reactors = nullptr;
  int32_t reactorCount = 0;
};

// Reads the groups every record has; true when the tag at k was one of them (k advanced).
bool common(Reader& r, size_t& k, size_t e, Common& c, int handleCode) {
  // k stays untouched when the tag is not a common one, so the caller can offer the same tag to
  // its own field table.
  const RTag& t = r.tags[k];
  // The code of the record's own handle is a parameter because DIMSTYLE uses 105: there code 5 is
  // the name of the arrow block DIMBLK. The other tables pass 5.
  if (t.code == handleCode) {
    c.handle = r.asHandle(t);
  } else if (t.code == 330) {
    c.owner = readerRef(r, r.asHandle(t));
  } else if (t.code == 102 && r.str(t).size() && r.str(t)[0] == '{') {
    // A 102 group that opens with a brace spans several tags, and readerApplication102 moves k
    // past them itself, hence the return without ++k. A 102 without the brace is left to the
    // caller.
    readerApplication102(r, k, e, &c.reactors, &c.reactorCount, &c.xdict);
    return true;
  } else if (t.code >= 1000) {
    // When a record has a second run of extended data, the later run replaces the earlier one. Its
    // blob has to go here, as nothing else points to it.
    if (c.xdata) blobDestroy(c.xdata);
    c.xdata = readerXdata(r, k, e);
    return true;
  } else {
    return false;
  }
  ++k;
  return true;
}

// Copies plain pointers, so afterwards rec and c name the same two blobs: a failure before this
// call frees them through c, one after it through rec. The handle has to be settled before the
// record is added, because the add functions index the record under it.
template <class T>
void applyCommon(Reader& r, T& rec, Common& c) {
  rec.handle = readerRecordHandle(r, c.handle);
  rec.owner = c.owner;
  rec.xdict = c.xdict;
  rec.xdata = c.xdata;
  rec.reactors = c.reactors;
  rec.reactorCount = c.reactorCount;
}

// Takes a Common as well as a table record, since both have these two members. Setting them to
// null makes a second call on the same object do nothing.
template <class T>
void freeBlobs(T& rec) {
  if (rec.xdata) blobDestroy(rec.xdata);
  if (rec.reactors) blobDestroy(rec.reactors);
  rec.xdata = rec.reactors = nullptr;
}

// Records of one table in the file: tag ranges.
std::vector<Rec> tableRecords(Reader& r, const char* table, const char* record, uint64_t* control) {
  std::vector<Rec> out;
  const Range& sec = r.sections[SEC_TABLES];
  // Without the section the list is empty, and the callers still go on to add the records a
  // drawing must hold.
  if (!sec.present) return out;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    // The table's name has to be the tag right after TABLE; a table whose name comes later in its
    // head is passed over.
    if (r.str(r.tags[i]) == "TABLE" && i + 1 < e && r.tags[i + 1].code == 2 && r.str(r.tags[i + 1]) == table) {
      // Looks at the head alone, which ends at e, so the code 5 of a record is not mistaken for
      // the table's handle. Without one in the head, *control keeps its value.
      for (size_t k = i + 2; k < e; ++k)
        if (r.tags[k].code == 5 && control) *control = r.asHandle(r.tags[k]);
      size_t j = e;
      // The records run to ENDTAB or, where that is absent, to the next TABLE or the end of the
      // section. As i resumes at j, several TABLE blocks of one name give a single list in file
      // order.
      while (j < sec.end && r.str(r.tags[j]) != "ENDTAB" && r.str(r.tags[j]) != "TABLE") {
        size_t n = r.nextRecord(j + 1, sec.end);
        // The range includes the tag that opens the record, which is why its readers start at
        // begin + 1.
        if (r.str(r.tags[j]) == record) out.push_back({j, n});
        j = n;
      }
      e = j;
    }
    i = e;
  }
  return out;
}

// Gets a name without filling a record, so the linetype and layer passes can pick records by name
// first. The first code 2 counts; a record without one gives an empty string.
std::string nameOf(Reader& r, Rec rec) {
  for (size_t k = rec.begin + 1; k < rec.end; ++k)
    if (r.tags[k].code == 2) return r.text(r.tags[k]);
  return std::string();
}

void setControl(DbHandle* slot, uint64_t v) {
  // Zero means that no handle was read, and the slot then keeps what it has.
  if (v) *slot = toHandle(v);
}

// The name and flags every table record starts with.
template <class R>
constexpr auto recordFields() {
  return fieldTable<R>(READER_NAME(R, name), READER_FIELD(R, 70, flags));
}

// Reads the groups of one table record: those every record has into c, the ones kept as they
// come through fields, and any other through own (groups a table keeps in more than a field).
template <class R, size_t N, class Own>
void fillRecord(Reader& r, Rec rec, int handleCode, Common& c, const FieldTable<R, N>& fields, R& record, Own own) {
  size_t k = rec.begin + 1;
  // The cursor is built once and has to follow k, which both common() and the ++k below move on.
  GroupCursor cur{r, k, rec.end};
  while (k < rec.end) {
    // common() has already moved k, perhaps by many tags, so the ++k below must not run as well. A
    // code it takes does not reach fields or own.
    if (common(r, k, rec.end, c, handleCode)) continue;
    if (!readerField(cur, fields, record)) own(cur);
    ++k;
  }
}

// For tables where a group without a field can be dropped: fillRecord just steps over it.
void noOtherGroups(GroupCursor&) {}

// A record named, under a name not taken yet.
template <class R>
bool newName(const std::unordered_map<std::string, DbHandle>& names, const R& rec) {
  // The map is keyed by upper-case names, so "Standard" and "STANDARD" are the same name and the
  // first one read keeps it.
  return rec.name[0] && !names.count(upperName(rec.name));
}

// Reads the records of one table in file order into record: each is set up by init and filled
// from its groups, then appended to the table's list when keep says so (one left out frees its
// blobs), and added learns of each one appended. Ends with the table's own handle.
template <class R, size_t N, class Init, class Keep, class Added>
void readRecords(Reader& r, const char* table, int handleCode, DbList* DrawingDb::*list, DbHandle DrawingDb::*control,
                 R& record, const FieldTable<R, N>& fields, Init init, Keep keep, Added added) {
  uint64_t controlHandle = 0;
  for (Rec rec : tableRecords(r, table, table, &controlHandle)) {
    // record is one scratch object reused for the whole table. Without this, a group missing from
    // one record would keep the value of the record before it.
    init(&record);
    Common c;
    fillRecord(r, rec, handleCode, c, fields, record, noOtherGroups);
    if (!keep(record)) {
      // applyCommon has not run yet, so the blobs are still reached through c.
      freeBlobs(c);
      continue;
    }
    applyCommon(r, record, c);
    // The append copies the bytes of the record, so on success the list's copy owns the blobs and
    // they must not be freed here. A failed append loses this one record and the reading goes on,
    // whereas addNamed may stop the load.
    if (!tblAppendRecord(r.db, r.db->*list, &record.handle, &record, sizeof record)) {
      freeBlobs(record);
      continue;
    }
    // Comes after the append, so a name is not mapped to a record that the table refused.
    added(record);
  }
  setControl(&(r.db->*control), controlHandle);
}

// Adds a record to a table whose order its adder keeps (layers, linetypes) unless its name is
// empty or taken; added learns of the upper-case name of one added. False when the load is to
// stop (a failure other than a handle used twice).
template <class R, class Added>
bool addNamed(Reader& r, R& rec, Common& c, std::unordered_map<std::string, DbHandle>& names,
              int16_t (*add)(DrawingDb*, const R*), Added added) {
  std::string u = upperName(rec.name);
  // A repeated name is no error: the first record stays, the later one is dropped with its blobs,
  // and the load goes on.
  if (!rec.name[0] || names.count(u)) {
    freeBlobs(c);
    return true;
  }
  applyCommon(r, rec, c);
  if (!add(r.db, &rec)) {
    freeBlobs(rec);
    // A handle used twice costs just this record. Its name is not entered in the map, so a later
    // record or a default can still take it.
    return gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE;
  }
  names[u] = rec.handle;
  added(u);
  return true;
}

// readerAppId later searches the map filled here and appends what is missing. readRecords reports
// no failure, so this step cannot stop the load.
bool addAppIds(Reader& r) {
  static constexpr auto kFields = recordFields<AppIdRecord>();
  readRecords(
      r, "APPID", 5, &DrawingDb::appIds, &DrawingDb::appIdControl, r.work->addAppIdsA, kFields, tblInitAppId,
      [&](const AppIdRecord& a) { return newName(r.appIds, a); },
      [&](const AppIdRecord& a) { r.appIds[upperName(a.name)] = a.handle; });
  return true;
}

// The groups of a dash follow its length, so el tracks the dash being filled. With the codes 49,
// 74, 49 in a record, the 74 lands in element 0, the second 49 opens element 1 and dashCount ends
// at 2.
bool fillLinetype(Reader& r, Rec rec, LinetypeRecord& l, Common& c) {
  static constexpr auto kFields = joinFields(
      recordFields<LinetypeRecord>(), fieldTable<LinetypeRecord>(READER_FIELD(LinetypeRecord, 3, description),
                                                                 READER_FIELD(LinetypeRecord, 72, alignment),
                                                                 READER_FIELD(LinetypeRecord, 40, patternLength)));
  // The groups of one dash, after its length (49).
  static constexpr auto kElementFields = fieldTable<LinetypeElement>(
      READER_FIELD(LinetypeElement, 74, flags), READER_FIELD(LinetypeElement, 75, shapeNumber),
      READER_FIELD(LinetypeElement, 340, style), READER_FIELD(LinetypeElement, 46, scale),
      READER_ANGLE(LinetypeElement, 50, rotation), READER_FIELD(LinetypeElement, 44, xOffset),
      READER_FIELD(LinetypeElement, 45, yOffset));
  // fillRecord offers a group to kFields first, so a code present in both tables would not reach
  // the element. The assert checks each table by itself; a new code must also be absent from the
  // other one.
  static_assert(codesUnique(kFields) && codesUnique(kElementFields));
  tblInitLinetype(&l);
  int el = -1;
  size_t textUsed = 0;
  fillRecord(r, rec, 5, c, kFields, l, [&](GroupCursor& cur) {
    if (cur.t().code == 49) {
      ++el;
      // el keeps counting past the limit. The groups after a surplus dash then fail the range test
      // below and do not overwrite the last element kept.
      if (el < LTYPE_MAX_ELEMENTS) {
        std::memset(&l.elements[el], 0, sizeof l.elements[el]);
        l.elements[el].length = cur.d();
        // Stands when the dash has no code 46.
        l.elements[el].scale = 1.0;
        // Follows the lengths actually read; neither field table takes a count from the file.
        l.dashCount = int16_t(el + 1);
      }
      return;
    }
    // el is still -1 before the first length, so dash groups that come too early are dropped.
    if (el < 0 || el >= LTYPE_MAX_ELEMENTS) return;
    LinetypeElement& x = l.elements[el];
    if (cur.t().code != 9) {
      readerField(cur, kElementFields, x);
      return;
    }
    auto s = cur.str();
    // Texts are packed one behind the other, each with its closing zero: "GAS" takes bytes 0 to 3
    // and the next text starts at offset 4. A text that does not fit whole is left out and
    // textUsed stays, so a shorter one may still fit.
    if (textUsed + s.size() + 1 <= sizeof l.textArea) {
      x.textOffset = int16_t(textUsed);
      std::memcpy(l.textArea + textUsed, s.data(), s.size());
      l.textArea[textUsed + s.size()] = 0;
      textUsed += s.size() + 1;
    }
  });
  return true;
}

// Goes over the same ranges in three passes: Continuous, the ordinary linetypes in file order,
// then ByBlock and ByLayer. A file with ByLayer, Dashed and Continuous gives Continuous, Dashed,
// ByBlock, ByLayer, with ByBlock made here.
bool addLinetypes(Reader& r) {
  uint64_t control = 0;
  std::vector<Rec> recs = tableRecords(r, "LTYPE", "LTYPE", &control);
  LinetypeRecord& l = r.work->addLinetypesL;
  // Continuous first: the file's own record when it has one.
  auto add = [&](LinetypeRecord& rec, Common& c) {
    // The callback runs after applyCommon, so rec.handle is final by then. linetypeOrder leaves
    // out ByBlock and ByLayer, whose handles go to the drawing, where addLayers and readerLinetype
    // look for them.
    return addNamed(r, rec, c, r.linetypes, tblAddLinetype, [&](const std::string& u) {
      if (u != "BYBLOCK" && u != "BYLAYER") r.linetypeOrder.push_back(u);
      if (u == "BYBLOCK") r.db->byBlockLinetype = rec.handle;
      if (u == "BYLAYER") r.db->byLayerLinetype = rec.handle;
    });
  };
  bool haveContinuous = false;
  for (Rec rec : recs)
    if (upperName(nameOf(r, rec)) == "CONTINUOUS" && !haveContinuous) {
      Common c;
      fillLinetype(r, rec, l, c);
      if (!add(l, c)) return false;
      haveContinuous = true;
    }
  if (!haveContinuous) {
    tblInitLinetype(&l);
    copyField(l.name, 512, "Continuous");
    copyField(l.description, 512, "Solid line");
    l.alignment = 'A';
    // An empty Common brings no blobs, a null owner and handle 0 for readerRecordHandle.
    Common c;
    if (!add(l, c)) return false;
  }
  // ByBlock and ByLayer end the table in that order, wherever the file puts them.
  auto byName = [&](const std::string& u) { return u == "BYBLOCK" || u == "BYLAYER"; };
  for (Rec rec : recs) {
    if (byName(upperName(nameOf(r, rec)))) continue;
    Common c;
    fillLinetype(r, rec, l, c);
    if (!l.name[0]) {
      freeBlobs(c);
      continue;
    }
    if (!add(l, c)) return false;
  }
  for (const char* n : {"ByBlock", "ByLayer"}) {
    for (Rec rec : recs) {
      // The count test lets the first record of the name win and spares reading later ones in
      // full.
      if (upperName(nameOf(r, rec)) != upperName(n) || r.linetypes.count(upperName(n))) continue;
      Common c;
      fillLinetype(r, rec, l, c);
      if (!add(l, c)) return false;
    }
    // The name can be missing because the file has no such record or because its handle was
    // already in use; either way a default one is added.
    if (r.linetypes.count(upperName(n))) continue;
    tblInitLinetype(&l);
    copyField(l.name, 512, n);
    l.alignment = 'A';
    Common c;
    if (!add(l, c)) return false;
  }
  setControl(&r.db->linetypeControl, control);
  return true;
}

// Linetypes have to be loaded before this, since names in group 6 are resolved through
// r.linetypes. Layer "0" is added first, then the others in file order.
bool addLayers(Reader& r) {
  uint64_t control = 0;
  std::vector<Rec> recs = tableRecords(r, "LAYER", "LAYER", &control);
  LayerRecord& l = r.work->addLayersL;
  static constexpr auto kFields = joinFields(
      recordFields<LayerRecord>(),
      fieldTable<LayerRecord>(READER_FIELD(LayerRecord, 62, colour), READER_FIELD(LayerRecord, 290, plotFlag),
                              READER_FIELD(LayerRecord, 370, lineweight), READER_FIELD(LayerRecord, 390, plotStyle)));
  static_assert(codesUnique(kFields));
  auto fill = [&](Rec rec, Common& c) {
    tblInitLayer(r.db, &l);
    // Set before the groups are read, so that a group 6 replaces it and a layer without one keeps
    // Continuous.
    l.linetype = readerLinetype(r, "CONTINUOUS");
    fillRecord(r, rec, 5, c, kFields, l, [&](GroupCursor& cur) {
      // The low 24 bits are the colour, and the added constant marks it as given, so that black
      // (0) differs from no true colour. 16711680 is stored as 0xFF0000 with the mark.
      if (cur.t().code == 420)
        l.trueColour = LAYER_TRUE_COLOUR_SET | (uint32_t(cur.i()) & 0xFFFFFF);
      else if (cur.t().code == 6)
        l.linetype = readerLinetype(r, cur.str());
    });
    // ByLayer/ByBlock are no linetypes of a layer.
    if (dbHandleCompare(l.linetype, r.db->byLayerLinetype) == 0 ||
        dbHandleCompare(l.linetype, r.db->byBlockLinetype) == 0)
      l.linetype = readerLinetype(r, "CONTINUOUS");
  };
  auto add = [&](Common& c) { return addNamed(r, l, c, r.layers, tblAddLayer, [](const std::string&) {}); };
  bool haveZero = false;
  for (Rec rec : recs)
    if (nameOf(r, rec) == "0" && !haveZero) {
      Common c;
      fill(rec, c);
      if (!add(c)) return false;
      haveZero = true;
    }
  if (!haveZero) {
    tblInitLayer(r.db, &l);
    copyField(l.name, 512, "0");
    l.colour = 7;
    l.linetype = readerLinetype(r, "CONTINUOUS");
    Common c;
    if (!add(c)) return false;
  }
  // Goes through the whole list again, layer "0" included. That one is filled a second time and
  // refused by addNamed, which frees the blobs of this second reading.
  for (Rec rec : recs) {
    Common c;
    fill(rec, c);
    if (!add(c)) return false;
  }
  setControl(&r.db->layerControl, control);
  return true;
}

bool addStyles(Reader& r) {
  static constexpr auto kFields = joinFields(
      recordFields<StyleRecord>(),
      fieldTable<StyleRecord>(READER_FIELD(StyleRecord, 40, height), READER_FIELD(StyleRecord, 41, widthFactor),
                              READER_ANGLE(StyleRecord, 50, oblique), READER_FIELD(StyleRecord, 71, generation),
                              READER_FIELD(StyleRecord, 42, lastHeight), READER_FIELD(StyleRecord, 3, fontFile),
                              READER_FIELD(StyleRecord, 4, bigFont)));
  static_assert(codesUnique(kFields));
  StyleRecord& s = r.work->addStylesS;
  // A nameless style is kept but not mapped, so the list may hold several of them. A named one has
  // to be new.
  readRecords(
      r, "STYLE", 5, &DrawingDb::styles, &DrawingDb::styleControl, s, kFields, tblInitStyle,
      [&](const StyleRecord& x) { return !x.name[0] || !r.styles.count(upperName(x.name)); },
      [&](const StyleRecord& x) {
        if (x.name[0]) r.styles[upperName(x.name)] = x.handle;
      });
  // The key is upper case like the others in the map. s still holds the last record read, so it is
  // set up afresh, and its handle is made here because applyCommon is not used on this path.
  if (!r.styles.count("STANDARD")) {
    tblInitStyle(&s);
    copyField(s.name, 512, "Standard");
    copyField(s.fontFile, 512, "txt");
    s.handle = readerNewHandle(r);
    // Unlike the loss of a record from the file, failing to add this required style stops the
    // load.
    if (!tblAppendRecord(r.db, r.db->styles, &s.handle, &s, sizeof s)) return false;
    r.styles["STANDARD"] = s.handle;
  }
  return true;
}

// viewFields takes its codes as arguments because the two tables number the same members
// differently: 11, 12 and 50 here, 16, 17 and 51 in addVports. Records with empty or repeated
// names are kept too, as no name map is filled from them.
bool addViews(Reader& r) {
  using R = ViewTableRecord;
  static constexpr auto kFields = joinFields(
      recordFields<R>(), viewFields<R>(11, 12, 50),
      fieldTable<R>(READER_FIELD(R, 40, height), READER_FIELD(R, 10, center), READER_FIELD(R, 41, width),
                    READER_FIELD(R, 71, viewMode), READER_FIELD(R, 72, ucsFlag), READER_FIELD(R, 346, ucs346)));
  static_assert(codesUnique(kFields));
  readRecords(
      r, "VIEW", 5, &DrawingDb::views, &DrawingDb::viewControl, r.work->addViewsV, kFields, tblInitView,
      [](const R&) { return true; }, [](const R&) {});
  return true;
}

// Repeated names all join the list, but emplace leaves an existing key alone, so the map gives the
// first UCS of a name. Nameless ones are not mapped.
bool addUcs(Reader& r) {
  static constexpr auto kFields =
      joinFields(recordFields<UcsRecord>(),
                 fieldTable<UcsRecord>(READER_FIELD(UcsRecord, 10, origin), READER_FIELD(UcsRecord, 11, xAxis),
                                       READER_FIELD(UcsRecord, 12, yAxis), READER_FIELD(UcsRecord, 79, orthoType),
                                       READER_FIELD(UcsRecord, 71, ortho71), READER_FIELD(UcsRecord, 13, orthoOrigin),
                                       READER_FIELD(UcsRecord, 146, elevation), READER_FIELD(UcsRecord, 346, baseUcs)));
  static_assert(codesUnique(kFields));
  readRecords(
      r, "UCS", 5, &DrawingDb::ucs, &DrawingDb::ucsControl, r.work->addUcsU, kFields, tblInitUcs,
      [](const UcsRecord&) { return true; },
      [&](const UcsRecord& u) {
        if (u.name[0]) r.ucs.emplace(upperName(u.name), u.handle);
      });
  return true;
}

// Records with the same name are all kept, because a screen split into tiles has one *ACTIVE
// record for each tile. A default one is added when no record of that name reached the list.
bool addVports(Reader& r) {
  using R = VportRecord;
  static constexpr auto kFields = joinFields(
      recordFields<R>(), viewFields<R>(16, 17, 51), gridSnapFields<R>(),
      fieldTable<R>(READER_FIELD(R, 10, lowerLeft), READER_FIELD(R, 11, upperRight), READER_FIELD(R, 40, height),
                    READER_FIELD(R, 41, aspect), READER_FIELD(R, 71, viewMode), READER_FIELD(R, 73, fastZoom),
                    READER_FIELD(R, 75, snapOn), READER_FIELD(R, 76, gridOn), READER_FIELD(R, 77, snapStyle),
                    READER_FIELD(R, 78, snapIsoPair), READER_FIELD(R, 65, ucsFlag), READER_FIELD(R, 346, ucs346)));
  static_assert(codesUnique(kFields));
  VportRecord& v = r.work->addVportsV;
  bool active = false;
  readRecords(
      r, "VPORT", 5, &DrawingDb::vports, &DrawingDb::vportControl, v, kFields, tblInitVport,
      [](const R&) { return true; },
      [&](const R& x) {
        if (upperName(x.name) == "*ACTIVE") active = true;
      });
  if (!active) {
    tblInitVport(&v);
    copyField(v.name, 512, "*ACTIVE");
    v.handle = readerNewHandle(r);
    if (!tblAppendRecord(r.db, r.db->vports, &v.handle, &v, sizeof v)) return false;
  }
  return true;
}

bool addDimStyles(Reader& r) {
  using R = DimStyleRecord;
  // The dimension variables by their codes; 270 and 277 both give the unit format (277 names it
  // DIMLUNIT), 287 and 289 both the fit.
  static constexpr auto kFields = joinFields(
      recordFields<R>(),
      fieldTable<R>(READER_FIELD(R, 3, DIMPOST), READER_FIELD(R, 4, DIMAPOST), READER_FIELD(R, 5, DIMBLK.name),
                    READER_FIELD(R, 6, DIMBLK1.name), READER_FIELD(R, 7, DIMBLK2.name), READER_FIELD(R, 40, DIMSCALE),
                    READER_FIELD(R, 41, DIMASZ), READER_FIELD(R, 42, DIMEXO), READER_FIELD(R, 43, DIMDLI),
                    READER_FIELD(R, 44, DIMEXE), READER_FIELD(R, 45, DIMRND), READER_FIELD(R, 46, DIMDLE),
                    READER_FIELD(R, 47, DIMTP), READER_FIELD(R, 48, DIMTM), READER_FIELD(R, 140, DIMTXT),
                    READER_FIELD(R, 141, DIMCEN), READER_FIELD(R, 142, DIMTSZ), READER_FIELD(R, 143, DIMALTF),
                    READER_FIELD(R, 144, DIMLFAC), READER_FIELD(R, 145, DIMTVP), READER_FIELD(R, 146, DIMTFAC),
                    READER_FIELD(R, 147, DIMGAP), READER_FIELD(R, 148, DIMALTRND), READER_FIELD(R, 71, DIMTOL),
                    READER_FIELD(R, 72, DIMLIM), READER_FIELD(R, 73, DIMTIH), READER_FIELD(R, 74, DIMTOH),
                    READER_FIELD(R, 75, DIMSE1), READER_FIELD(R, 76, DIMSE2), READER_FIELD(R, 77, DIMTAD),
                    READER_FIELD(R, 78, DIMZIN), READER_FIELD(R, 79, DIMAZIN), READER_FIELD(R, 170, DIMALT),
                    READER_FIELD(R, 171, DIMALTD), READER_FIELD(R, 172, DIMTOFL), READER_FIELD(R, 173, DIMSAH),
                    READER_FIELD(R, 174, DIMTIX), READER_FIELD(R, 175, DIMSOXD), READER_FIELD(R, 176, DIMCLRD),
                    READER_FIELD(R, 177, DIMCLRE), READER_FIELD(R, 178, DIMCLRT), READER_FIELD(R, 179, DIMADEC),
                    READER_FIELD(R, 270, DIMUNIT), READER_FIELD(R, 271, DIMDEC), READER_FIELD(R, 272, DIMTDEC),
                    READER_FIELD(R, 273, DIMALTU), READER_FIELD(R, 274, DIMALTTD), READER_FIELD(R, 275, DIMAUNIT),
                    READER_FIELD(R, 276, DIMFRAC), READER_FIELD(R, 277, DIMUNIT), READER_FIELD(R, 278, DIMDSEP),
                    READER_FIELD(R, 279, DIMTMOVE), READER_FIELD(R, 280, DIMJUST), READER_FIELD(R, 281, DIMSD1),
                    READER_FIELD(R, 282, DIMSD2), READER_FIELD(R, 283, DIMTOLJ), READER_FIELD(R, 284, DIMTZIN),
                    READER_FIELD(R, 285, DIMALTZ), READER_FIELD(R, 286, DIMALTTZ), READER_FIELD(R, 287, DIMFIT),
                    READER_FIELD(R, 289, DIMFIT), READER_FIELD(R, 288, DIMUPT), READER_FIELD(R, 340, DIMTXSTY),
                    READER_FIELD(R, 341, DIMLDRBLK), READER_FIELD(R, 342, DIMBLK.handle),
                    READER_FIELD(R, 343, DIMBLK1.handle), READER_FIELD(R, 344, DIMBLK2.handle),
                    READER_FIELD(R, 371, DIMLWD), READER_FIELD(R, 372, DIMLWE)));
  // The codes must be unique, the members need not be: when a record has both 270 and 277, the one
  // that comes later sets DIMUNIT.
  static_assert(codesUnique(kFields));
  DimStyleRecord& s = r.work->addDimStylesS;
  readRecords(
      r, "DIMSTYLE", 105, &DrawingDb::dimStyles, &DrawingDb::dimStyleControl, s, kFields,
      [&](R* x) { tblInitDimStyle(r.db, x); }, [&](const R& x) { return newName(r.dimStyles, x); },
      [&](const R& x) { r.dimStyles[upperName(x.name)] = x.handle; });
  if (!r.dimStyles.count("STANDARD")) {
    // tblDimStyleFromHeader works on a record that tblInitDimStyle has set up, so the order of the
    // two matters. What it takes from r.db has to be loaded before the tables are read.
    tblInitDimStyle(r.db, &s);
    tblDimStyleFromHeader(r.db, &s);
    copyField(s.name, 512, "Standard");
    s.handle = readerNewHandle(r);
    if (!tblAppendRecord(r.db, r.db->dimStyles, &s.handle, &s, sizeof s)) return false;
    r.dimStyles["STANDARD"] = s.handle;
  }
  return true;
}

}  // namespace

// Finds or creates, so an application the file did not declare still gets a handle. The result is
// null when the append fails; the name is then not mapped and the next call tries again.
DbHandle readerAppId(Reader& r, std::string_view name) {
  std::string u = upperName(name);
  auto it = r.appIds.find(u);
  if (it != r.appIds.end()) return it->second;
  AppIdRecord& a = r.work->readerAppIdA;
  tblInitAppId(&a);
  copyField(a.name, 512, name);
  a.handle = readerNewHandle(r);
  if (!tblAppendRecord(r.db, r.db->appIds, &a.handle, &a, sizeof a)) return DbHandle{};
  r.appIds[u] = a.handle;
  return a.handle;
}

// Creates nothing, unlike readerLayer: an unknown name gives ByLayer. The remembered name is
// compared as spelled, so "dashed" after "DASHED" goes through the map and then becomes the
// remembered one.
DbHandle readerLinetype(Reader& r, std::string_view name) {
  // Entities mostly name one linetype in runs, as they do layers; a name once mapped keeps its
  // linetype, while a name not found yet may be found later and is not remembered.
  if (r.lastLinetypeKnown && name == r.lastLinetypeName) return r.lastLinetypeHandle;
  std::string u = upperName(name);
  auto it = r.linetypes.find(u);
  if (it == r.linetypes.end()) return r.db->byLayerLinetype;
  r.lastLinetypeKnown = true;
  r.lastLinetypeName.assign(name);
  r.lastLinetypeHandle = it->second;
  return it->second;
}

DbHandle readerLayer(Reader& r, std::string_view name) {
  // Entities mostly come in runs on one layer: the name of the last one found needs no lookup
  // (a name, once mapped, keeps its layer).
  if (r.lastLayerKnown && name == r.lastLayerName) return r.lastLayerHandle;
  // An empty name stands for layer "0".
  std::string u = name.empty() ? std::string("0") : upperName(name);
  auto it = r.layers.find(u);
  if (it != r.layers.end()) {
    r.lastLayerKnown = true;
    r.lastLayerName.assign(name);
    r.lastLayerHandle = it->second;
    return it->second;
  }
  // Layer "0" leads the table even when another layer is met first.
  if (u != "0" && !r.layers.count("0") && dbHandleIsNull(readerLayer(r, "0"))) return DbHandle{};
  // Filled after the call for layer "0" above, because that call uses this same scratch record and
  // would overwrite it. It goes one level deep, as u is "0" by then.
  LayerRecord& l = r.work->readerLayerL;
  tblInitLayer(r.db, &l);
  copyField(l.name, 512, name.empty() ? std::string_view("0") : name);
  l.colour = 7;
  l.linetype = readerLinetype(r, "CONTINUOUS");
  l.handle = readerNewHandle(r);
  // When the layer cannot be added, the caller gets layer "0" if there is one, and a null handle
  // if not.
  if (!tblAddLayer(r.db, &l)) return r.layers.count("0") ? r.layers["0"] : DbHandle{};
  // The remembered name is not set here; the next call with this name finds it in the map and sets
  // it.
  r.layers[u] = l.handle;
  return l.handle;
}

// This and the two lookups below create nothing: an unknown name gives a null handle, and case
// does not matter.
DbHandle readerStyle(Reader& r, std::string_view name) {
  auto it = r.styles.find(upperName(name));
  return it != r.styles.end() ? it->second : DbHandle{};
}

DbHandle readerDimStyle(Reader& r, std::string_view name) {
  auto it = r.dimStyles.find(upperName(name));
  return it != r.dimStyles.end() ? it->second : DbHandle{};
}

DbHandle readerBlock(Reader& r, std::string_view name) {
  auto it = r.blocks.find(upperName(name));
  return it != r.blocks.end() ? it->second : DbHandle{};
}

// Works without a TABLES section too: tableRecords then finds nothing, and the steps below add
// just the required records.
bool readerTables(Reader& r) {
  if (r.sections[SEC_TABLES].present && !r.tick(r.sections[SEC_TABLES].begin)) return false;
  // ACAD before the file's applications would reorder nothing: it is merged by name.
  if (!addAppIds(r)) return false;
  // Appends ACAD when the file does not declare it; a null handle means that the append failed.
  if (dbHandleIsNull(readerAppId(r, "ACAD"))) return false;
  // Stops at the first step that fails. Linetypes come before layers, which resolve their linetype
  // names and compare them with the handles of ByBlock and ByLayer.
  return addLinetypes(r) && addLayers(r) && addStyles(r) && addViews(r) && addUcs(r) && addVports(r) && addDimStyles(r);
}

// Shape names are matched as spelled, without the upper-casing of the other lookups here.
ShapeRef readerShape(Reader& r, std::string_view name) {
  std::string key(name);
  auto it = r.shapes.find(key);
  if (it != r.shapes.end()) return it->second;
  ShapeRef ref;
  // The reset makes a failed search give an empty reference, whatever the call has written into
  // ref.
  if (!shxFindShapeInDrawing(r.db, key.c_str(), &ref.style, &ref.number)) ref = ShapeRef{};
  // A name nobody resolves stays unresolved: each one is looked up once.
  if (r.shapes.size() < 4096) r.shapes.emplace(std::move(key), ref);
  return ref;
}

}  // namespace rvx::reader
